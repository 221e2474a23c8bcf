/*
 * Turns icon names into tinted pixmaps and icons. A name is looked up in a hash built from the
 * table, its SVG is read once and kept, the colour is written into the SVG text, and the rendered
 * pixmap is cached. QIcons made here hold only a name and a colour and call Icon::pixmap() when
 * painted, so they share that cache. The caches are function statics without a lock.
 */
#include "ui/Icon.h"

#include "platform/Logging.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <utility>

// Pulls the icon resources of this static library into whatever links it.
static void initIconResources()
{
    // The macro cannot be used inside a namespace, so this function stands outside the anonymous
    // one below.
    Q_INIT_RESOURCE(phosphor_icons);
}

namespace {

struct IconEntry {
    const char *name;
    const char *file;
};

// Each PLIM_ICON line of the included table expands to one entry, in the order of that file.
constexpr IconEntry iconTable[] = {
#define PLIM_ICON(name, file) {name, file},
#include "ui/IconTable.def"
#undef PLIM_ICON
};

const QHash<QString, QString> &pathsByName()
{
    static const QHash<QString, QString> paths = [] {
        // The resources must be registered before a path from this hash is opened. The static
        // initializer does so once, on first use.
        initIconResources();
        QHash<QString, QString> result;
        for (const IconEntry &entry : iconTable)
            result.insert(QString::fromLatin1(entry.name), QStringLiteral(":/phosphor/") + QLatin1String(entry.file));
        return result;
    }();
    return paths;
}

QByteArray svgSource(const QString &resource)
{
    static QHash<QString, QByteArray> sources;
    auto found = sources.constFind(resource);
    if (found != sources.constEnd())
        return *found;
    QFile file(resource);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A file that could not be opened is stored as empty bytes, so it is not tried again.
    sources.insert(resource, bytes);
    return bytes;
}

QString resolvedPath(const QString &name)
{
    const QString path = Icon::resourcePath(name);
    if (!path.isEmpty())
        return path;
    static QSet<QString> reported;
    if (!reported.contains(name)) {
        reported.insert(name);
        qCWarning(lcUi).noquote() << QStringLiteral("Unknown icon \"%1\"").arg(name);
    }
    return Icon::resourcePath(Icon::fallbackName);
}

// Draws the tinted icon at whatever size and mode a menu or button asks for.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString name, QColor color)
        : name_(std::move(name))
        , color_(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QColor color = color_;
        // Disabled icons keep 40% of their opacity: an alpha of 0.5 becomes 0.2.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        painter->drawPixmap(rect.topLeft(), Icon::pixmap(name_, rect.size(), color, ratio));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new pixmap has undefined contents, so it is cleared before painting.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return result;
    }

    QIconEngine *clone() const override { return new TintedIconEngine(name_, color_); }

private:
    QString name_;
    QColor color_;
};

} // namespace

const QString Icon::fallbackName = QStringLiteral("questionmark.square.dashed");

QStringList Icon::names()
{
    QStringList result;
    for (const IconEntry &entry : iconTable)
        result.append(QString::fromLatin1(entry.name));
    return result;
}

QString Icon::resourcePath(const QString &name)
{
    return pathsByName().value(name);
}

QByteArray Icon::tintedSvg(const QString &name, const QColor &color)
{
    QByteArray svg = svgSource(resolvedPath(name));
    // HexRgb leaves out the alpha; Icon::pixmap() applies it as the painter's opacity instead.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

QPixmap Icon::pixmap(const QString &name, QSize size, const QColor &color, qreal devicePixelRatio)
{
    if (size.isEmpty())
        return {};
    // Everything that affects the pixels must be in the key. The colour goes in with its alpha, so
    // a disabled icon does not share an entry with the enabled one.
    const QString key = QStringLiteral("%1|%2|%3x%4|%5")
                            .arg(name)
                            .arg(color.rgba(), 8, 16)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    // Entries have the default cost of 1, so up to 512 pixmaps are kept and the least recently
    // used go first.
    static QCache<QString, QPixmap> cache(512);
    if (const QPixmap *cached = cache.object(key))
        return *cached;

    // Allocated in device pixels, painted in logical ones: 16x16 at a ratio of 2 has 32x32 pixels.
    QPixmap result(size * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QSvgRenderer renderer(tintedSvg(name, color));
    if (renderer.isValid()) {
        QSizeF fitted = renderer.defaultSize();
        fitted.scale(QSizeF(size), Qt::KeepAspectRatio);
        // Centres the fitted icon: a square one in 24x16 becomes 16x16 and starts at x = 4.
        const QRectF target(QPointF((size.width() - fitted.width()) / 2.0, (size.height() - fitted.height()) / 2.0),
                            fitted);
        QPainter painter(&result);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, target);
    }
    // The cache owns this copy. An SVG that failed to parse is cached too, as a transparent
    // pixmap.
    cache.insert(key, new QPixmap(result));
    return result;
}

QIcon Icon::icon(const QString &name, const QColor &color)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedIconEngine(name, color));
}
