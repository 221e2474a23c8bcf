/*
 * Renders a card's shadow as an image and paints it with the card's face on top. render() draws
 * the card's shape in opaque black, blurs its alpha in device pixels and then tints the result.
 * render(), margins() and paintCard() all take their distances from reach(), so they must be given
 * the same blur radius or the shadow shifts against the card. The offset is not part of the image;
 * it matters only for the margins and when painting.
 */
#include "ui/CardShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CardShadow {
namespace {

// One pass of a box blur of the alpha channel along rows (horizontal) or columns.
void boxBlurAlpha(QImage &image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // The line is copied first because its pixels are overwritten in place while the window still
    // needs their old values.
    std::vector<int> source(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            const QRgb *pixel = reinterpret_cast<const QRgb *>(horizontal ? image.constScanLine(line) + 4 * i
                                                                          : image.constScanLine(i) + 4 * line);
            source[size_t(i)] = qAlpha(*pixel);
        }
        // Pixels beyond the ends count as transparent, yet the sum is still divided by the whole
        // window, so the blur fades out at the image's edge.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // With radius 1, a lone alpha of 255 becomes 255 / 3 = 85 in three neighbouring
            // pixels. Black stays valid premultiplied data at any alpha.
            QRgb *pixel = reinterpret_cast<QRgb *>(horizontal ? image.scanLine(line) + 4 * i
                                                              : image.scanLine(i) + 4 * line);
            *pixel = qRgba(0, 0, 0, sum / window);
            // Sliding the window costs one subtraction and one addition per pixel, whatever the
            // radius.
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= (leaving >= 0) ? source[size_t(leaving)] : 0;
            sum += (entering < length) ? source[size_t(entering)] : 0;
        }
    }
}

} // namespace

int reach(double blurRadius)
{
    return int(std::ceil(blurRadius * 1.5));
}

QImage render(QSize cardSize, double cornerRadius, const QColor &color, double blurRadius, qreal devicePixelRatio)
{
    const int margin = reach(blurRadius);
    const QSize logical = cardSize + QSize(2 * margin, 2 * margin);
    QImage alpha((QSizeF(logical) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    {
        // The block ends the painter before the blur writes to the image's pixels directly.
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(margin, margin, cardSize.width(), cardSize.height()), cornerRadius, cornerRadius);
        painter.fillPath(shape, Qt::black);
    }
    // Three box blurs approximate a Gaussian whose standard deviation is half the radius.
    const double sigma = blurRadius / 2.0 * devicePixelRatio;
    // Three boxes of width 2r + 1 have the variance ((2r + 1)² - 1) / 4; setting that to sigma²
    // gives r. A blur radius of 24 at ratio 1 has sigma 12 and r = 12, so three passes spread 36
    // pixels, just what reach() allows.
    const int box = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(alpha, box, true);
        boxBlurAlpha(alpha, box, false);
    }
    QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter painter(&shadow);
        painter.drawImage(0, 0, alpha);
        // SourceIn keeps the colour in proportion to the alpha already there: a colour alpha of 89
        // over a half covered pixel ends near 45.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shadow.rect(), color);
    }
    // The ratio is set after painting, because the steps above work in device pixels.
    shadow.setDevicePixelRatio(devicePixelRatio);
    return shadow;
}

QMargins margins(double blurRadius, int offsetY)
{
    const int r = reach(blurRadius);
    // An offset beyond the reach leaves no room above instead of a negative margin: reach 12 with
    // offset 20 gives 0 above and 32 below.
    return {r, std::max(0, r - offsetY), r, r + offsetY};
}

void paintCard(QPainter &painter, const QRect &card, const QImage &shadow, double blurRadius, int offsetY,
               double cornerRadius, const QColor &face)
{
    const int r = reach(blurRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The image has the full reach on all four sides, so its corner lies r left of and above the
    // card before the offset is added.
    painter.drawImage(QPoint(card.left() - r, card.top() - r + offsetY), shadow);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), cornerRadius, cornerRadius);
    painter.fillPath(shape, face);
    painter.restore();
}

} // namespace CardShadow
