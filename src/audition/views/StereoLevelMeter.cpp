/*
 * Paints the left and right levels as two rows of dots and repaints when either level changes.
 * paintEvent takes the number of dots from the width through dotCount, then asks intensity and
 * colorForPosition about each one; these three are static and work from their arguments and the
 * class constants alone. rowHeight serves both the painting and the size hints, so the height
 * asked for matches the height drawn.
 */
#include "audition/views/StereoLevelMeter.h"

#include "ui/AppFont.h"
#include "ui/ColorHex.h"
#include "audition/PlaybackModels.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

StereoLevelMeter::StereoLevelMeter(StereoLevels &levels, QColor themeColor, QWidget *parent)
    : QWidget(parent)
    , levels_(levels)
    , themeColor_(std::move(themeColor))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&levels_, &StereoLevels::leftChanged, this, qOverload<>(&QWidget::update));
    connect(&levels_, &StereoLevels::rightChanged, this, qOverload<>(&QWidget::update));
}

namespace {

constexpr qreal labelPointSize = 7.7;
constexpr qreal rowGap = 1;

} // namespace

qreal StereoLevelMeter::rowHeight() const
{
    // The label's font sets the height, but a row is never lower than its dots.
    return std::max(dotSize, std::ceil(QFontMetricsF(AppFont::make(labelPointSize)).height()));
}

QSize StereoLevelMeter::sizeHint() const
{
    return {120, int(std::ceil(2 * rowHeight() + rowGap))};
}

QSize StereoLevelMeter::minimumSizeHint() const
{
    // 40 is just enough for five dots: 12 for label and gap, then 5 × 4 + 4 × 2 = 28.
    return {40, sizeHint().height()};
}

void StereoLevelMeter::setThemeColor(const QColor &color)
{
    themeColor_ = color;
    update();
}

int StereoLevelMeter::dotCount(qreal width)
{
    // The last dot has no gap after it, hence the added dotSpacing: at width 120, (120 - 12 + 2) /
    // 6 gives 18 dots. The minimum of 4 holds even where they do not fit.
    return std::max(int((width - labelWidth - labelSpacing + dotSpacing) / (dotSpacing + dotSize)), 4);
}

qreal StereoLevelMeter::intensity(qreal level, int dot, int count)
{
    // The lit edge travels fadeDots further than the last index, so level 1 lights the last dot
    // fully and level 0 lights none. With 10 dots at level 0.5 the edge is at 12 × 0.5 = 6: dot 3
    // is at 1, dot 4 at 2/3, dot 5 at 1/3, dot 6 dark.
    return std::clamp(((fadeDots + count - 1) * level - dot) / fadeDots, 0.0, 1.0);
}

QColor StereoLevelMeter::colorForPosition(qreal position, const QColor &themeColor)
{
    // Each limit belongs to the next colour. With 18 dots the position is i / 17, so dots 0 to 12
    // (0.71) keep the accent and each of the last five gets a colour of its own.
    if (position < 0.72)
        return themeColor;
    if (position < 0.78)
        return colorFromHex(QStringLiteral("E8E2A4"));
    if (position < 0.84)
        return colorFromHex(QStringLiteral("F2CF78"));
    if (position < 0.89)
        return colorFromHex(QStringLiteral("F5A65B"));
    if (position < 0.96)
        return colorFromHex(QStringLiteral("E85B4C"));
    return colorFromHex(QStringLiteral("FF3326"));
}

void StereoLevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor unlit = colorFromHex(QStringLiteral("333333"));
    const int count = dotCount(width());
    // Two rows, each as high as its label, 1 apart, centred together in the height.
    const qreal rowSize = rowHeight();
    const qreal top = (height() - (2 * rowSize + rowGap)) / 2;
    painter.setFont(AppFont::make(labelPointSize));
    const qreal levels[2] = {levels_.left(), levels_.right()};
    const char *labels[2] = {"L", "R"};
    for (int row = 0; row < 2; ++row) {
        const qreal rowTop = top + row * (rowSize + rowGap);
        painter.setPen(unlit);
        painter.drawText(QRectF(0, rowTop, labelWidth, rowSize), Qt::AlignLeft | Qt::AlignVCenter,
                         QLatin1String(labels[row]));
        painter.setPen(Qt::NoPen);
        const qreal y = rowTop + (rowSize - dotSize) / 2;
        const qreal x0 = labelWidth + labelSpacing;
        for (int i = 0; i < count; ++i) {
            const QRectF dot(x0 + (dotSize + dotSpacing) * i, y, dotSize, dotSize);
            // The dark dot is painted under the lit one, so a partly lit dot fades towards it and
            // not towards the background.
            painter.setBrush(unlit);
            painter.drawEllipse(dot);
            const qreal lit = intensity(levels[row], i, count);
            if (lit > 0) {
                // Dividing by count - 1 puts the last dot at exactly 1; the max keeps the divisor
                // above zero.
                QColor color = colorForPosition(qreal(i) / (std::max(count, 2) - 1), themeColor_);
                color.setAlphaF(float(lit));
                painter.setBrush(color);
                painter.drawEllipse(dot);
            }
        }
    }
}
