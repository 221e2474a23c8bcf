#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// One layer of the window's stack: covers the whole window, optionally dims what lies below
// (black at 0.7, swallowing every click), and holds one content widget, either filling the
// layer or centred in it. It comes and goes with its transition; while hidden it takes no
// room and no clicks. A fading or scaling content is drawn as a picture of it, taken anew for
// each frame, so that what changes in it meanwhile shows. Main thread only.
class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Fill, Centre };
    enum class Transition {
        // The dimmer and the content fade.
        Fade,
        // The dimmer fades; the content also scales from 0.9 about its centre.
        ScaleFade,
        // The content moves in from and out to the trailing edge.
        SlideFromTrailing,
    };

    static constexpr double dimmerOpacity = 0.7;
    static constexpr double enterScale = 0.9;

    OverlayLayer(int depth, bool dims, Transition transition, int durationMs, QWidget *parent);

    int depth() const { return depth_; }
    bool dims() const { return dims_; }

    // Replaces the content at once (the old one is deleted); the layer keeps showing.
    void setContent(QWidget *content, Placement placement);
    QWidget *content() const { return content_; }

    // Shows or hides the layer, animated unless asked otherwise.
    void present(bool shown, bool animated = true);
    bool isPresented() const { return presented_; }
    bool isAnimating() const;
    // 0 hidden, 1 fully shown.
    double progress() const { return progress_; }

signals:
    // The layer finished leaving.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void placeContent();
    void setProgress(double value);
    void finish();
    bool drawsSnapshot() const;
    void takeSnapshot();

    int depth_;
    bool dims_;
    Transition transition_;
    int durationMs_;
    Placement placement_ = Placement::Fill;
    QPointer<QWidget> content_;
    QPixmap snapshot_;
    QVariantAnimation *animation_;
    bool presented_ = false;
    double progress_ = 0.0;
};
