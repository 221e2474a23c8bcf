#pragma once

#include <QColor>
#include <QWidget>

class StereoLevels;

// Two rows of dots, "L" and "R", lit from the left as far as the level reaches, the lit edge
// fading over a few dots; the dots turn from the accent colour to yellow, orange and red
// towards the end of the row. Each row is as high as its label, the two rows 1 apart, and the
// dots are centred on the label. Main thread.
class StereoLevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal dotSize = 4;
    static constexpr qreal dotSpacing = 2;
    static constexpr qreal labelWidth = 6;
    static constexpr qreal labelSpacing = 6;
    static constexpr qreal fadeDots = 3;

    StereoLevelMeter(StereoLevels &levels, QColor themeColor, QWidget *parent = nullptr);
    void setThemeColor(const QColor &color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Dots that fit a row of the given width; at least 4.
    static int dotCount(qreal width);
    // How lit dot i of count is at level 0...1: 0 (dark) to 1.
    static qreal intensity(qreal level, int dot, int count);
    // The colour of a dot at a position 0...1 along the row.
    static QColor colorForPosition(qreal position, const QColor &themeColor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal rowHeight() const;

    StereoLevels &levels_;
    QColor themeColor_;
};
