#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// The application's icons: every name a view asks for ("PhX", "trash", ...) resolves through
// the table in IconTable.def to a Phosphor SVG compiled into the resources, drawn in the asked
// colour. A name missing from the table draws a visible question mark and prints one console
// line (once per name); it never fails.
class Icon {
public:
    // Every name in the table, in table order.
    static QStringList names();
    // The resource path of the SVG drawn for a name; empty for an unknown name.
    static QString resourcePath(const QString &name);
    // The SVG for a name with its colour set to the given one; the fallback's for an unknown name.
    static QByteArray tintedSvg(const QString &name, const QColor &color);
    // The icon drawn in the colour, fitted into size (aspect kept, centred), for the given
    // device pixel ratio. Cached.
    static QPixmap pixmap(const QString &name, QSize size, const QColor &color, qreal devicePixelRatio = 1.0);
    // A QIcon for menus and buttons, drawn in the colour at whatever size is asked.
    static QIcon icon(const QString &name, const QColor &color);

    // The name drawn in place of a name missing from the table.
    static const QString fallbackName;
};
