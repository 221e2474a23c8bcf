#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>

class QPainter;

// Paints a preview picture: what is not yet played in the grey base colours, what is played
// (left of width × progress) in the accent colour, both only where the mask is.
namespace MaskedProgressPainter {

// The three base layers ("3A3A3A", "A9A9A9" at 0.4, the accent at 0.1) as one colour.
QColor baseColor(const QColor &themeColor);
void paintImageMask(QPainter &painter, const QRectF &rect, const QImage &mask, double progress,
                    const QColor &themeColor);
void paintPathMask(QPainter &painter, const QRectF &rect, const QPainterPath &mask, double progress,
                   const QColor &themeColor);

} // namespace MaskedProgressPainter
