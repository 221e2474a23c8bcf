/*
 * Paints a mask in two flat colours that meet at the progress, which is clamped to 0...1. An image
 * mask is composed in an off-screen layer and then drawn in one go; a path mask is filled straight
 * onto the painter, once for each side of the split.
 */
#include "audition/views/MaskedProgressPainter.h"

#include "ui/Palette.h"

#include <QPainter>

#include <algorithm>

namespace MaskedProgressPainter {
namespace {

// Mixes each channel by opacity and gives an opaque colour. With the header's greys, 58 below and
// 169 above at 0.4 give 58 × 0.6 + 169 × 0.4 = 102.4.
QColor over(const QColor &below, const QColor &above, qreal opacity)
{
    return QColor::fromRgbF(float(below.redF() * (1 - opacity) + above.redF() * opacity),
                            float(below.greenF() * (1 - opacity) + above.greenF() * opacity),
                            float(below.blueF() * (1 - opacity) + above.blueF() * opacity));
}

} // namespace

QColor baseColor(const QColor &themeColor)
{
    return over(over(Palette::grey3A, Palette::greyA9, 0.4), themeColor, 0.1);
}

void paintImageMask(QPainter &painter, const QRectF &rect, const QImage &mask, double progress,
                    const QColor &themeColor)
{
    if (mask.isNull() || rect.isEmpty())
        return;
    // The picture fitted into the rectangle keeping its aspect ratio, centred.
    const QSizeF maskSize = mask.deviceIndependentSize();
    const QSizeF fitted = maskSize.scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels to stay sharp: 100 × 30 at ratio 2 makes a 200 × 60 image, still
    // painted in logical units once the ratio is set.
    QImage layer((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The braces end this painter before the layer itself is drawn.
        QPainter p(&layer);
        const QRectF local(QPointF(0, 0), rect.size());
        p.fillRect(local, baseColor(themeColor));
        p.fillRect(QRectF(0, 0, local.width() * std::clamp(progress, 0.0, 1.0), local.height()), themeColor);
        // In this mode the mask counts by its alpha alone; its own colours do not show.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(target.translated(-rect.topLeft()), mask);
    }
    painter.drawImage(rect.topLeft(), layer);
}

void paintPathMask(QPainter &painter, const QRectF &rect, const QPainterPath &mask, double progress,
                   const QColor &themeColor)
{
    // For a rectangle from 10 to 210 and progress 0.25 the split is at 60: the accent is clipped
    // to 10...60, the base colour to 60...210.
    const qreal split = rect.left() + rect.width() * std::clamp(progress, 0.0, 1.0);
    // Pen and clip are both replaced below; restore gives the caller's back.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setClipRect(QRectF(split, rect.top(), rect.right() - split, rect.height()));
    painter.fillPath(mask, baseColor(themeColor));
    painter.setClipRect(QRectF(rect.left(), rect.top(), split - rect.left(), rect.height()));
    painter.fillPath(mask, themeColor);
    painter.restore();
}

} // namespace MaskedProgressPainter
