#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// The look shared by the piano keys and the Major / Minor buttons of the key editors: a grey
// rounded face, tinted with the accent colour when highlighted, a centred title in the accent
// colour when highlighted (else the idle colour), and an accent outline inside the edge when
// outlined. Main thread only, like every painter on a widget.
namespace KeyFace {

inline constexpr double cornerRadius = 3.0;
// The gap between keys, and between the key grid's rows and buttons.
inline constexpr int keyGap = 4;
inline constexpr double outlineWidth = 1.2;
inline constexpr double highlightOpacity = 0.12;

struct Look {
    bool highlighted = false;
    bool outlined = false;
};

// A look on its way to another: how far the highlight (tint and accent title) and the outline
// show, each from 0 (not at all) to 1 (fully).
struct Blend {
    double highlight = 0;
    double outline = 0;
};
Blend blendOf(Look look);

// The title's colour for a look.
QColor textColor(Look look, const QColor &idleTextColor, const QColor &themeColor);
QColor textColor(Blend blend, const QColor &idleTextColor, const QColor &themeColor);

void paint(QPainter &painter, const QRectF &rect, const QString &title, const QFont &font, Look look,
           const QColor &idleTextColor, const QColor &themeColor);
// The same, part of the way between looks.
void paintBlend(QPainter &painter, const QRectF &rect, const QString &title, const QFont &font, Blend blend,
                const QColor &idleTextColor, const QColor &themeColor);

} // namespace KeyFace
