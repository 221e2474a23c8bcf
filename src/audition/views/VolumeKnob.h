#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

class VolumeControl;

// A small rotary knob for the preview volume: drag up or down (the cursor hidden and held in
// place; 200 points of travel cover the range), double-click for the middle.
class VolumeKnob : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal sweepDegrees = 270;
    static constexpr qreal bodyDiameter = 22;
    static constexpr int tickCount = 28;
    static constexpr qreal pointsPerRange = 200;
    static constexpr qreal shadowRadius = 2;

    VolumeKnob(VolumeControl &control, QColor themeColor, QWidget *parent = nullptr);
    void setThemeColor(const QColor &color);
    QSize sizeHint() const override { return {38, 38}; }

    // The position after a vertical movement of dy points (down is positive).
    static float positionAfterDrag(float position, qreal dy);
    // The pointer's angle in degrees from straight up.
    static qreal pointerAngle(float position);
    // The body's shadow: a disc of black at half opacity, `diameter` points across, blurred over
    // `radius` points, drawn at `scale` pixels per point with room for the blur around it.
    static QImage bodyShadow(qreal diameter, qreal radius, qreal scale);
    // A drag is under way: the cursor is hidden and the mouse grabbed.
    bool isDragging() const { return isDragging_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // A drag also ends when the knob loses the focus or the mouse grab (another window took it,
    // a pop-up opened), so the cursor never stays hidden.
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void endDrag();

    VolumeControl &control_;
    QColor themeColor_;
    bool isDragging_ = false;
    QPoint anchor_; // global position the cursor is held at
    QImage shadow_; // bodyShadow for the screen's scale, made when first drawn there
};
