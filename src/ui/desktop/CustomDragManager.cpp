#include "ui/desktop/CustomDragManager.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QFontMetrics>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int rowHeight = 20;
constexpr int rowGap = 2;
constexpr int padding = 4;
constexpr int iconSize = 16;
constexpr int shownRows = 3;
// The image's top-left corner sits this far left of and above the pointer.
constexpr int pointerInset = 10;

// The icon of a file's type as its name tells it. The file itself is never looked at: it may
// lie on a share that no longer answers, and a look would hold the window.
QIcon iconForName(const QString &name, const QFileIconProvider &icons)
{
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(name);
    const QIcon file = icons.icon(QAbstractFileIconProvider::File);
    if (types.isEmpty())
        return file;
    const QMimeType &type = types.first();
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), file));
}

} // namespace

CustomDragManager &CustomDragManager::shared()
{
    static CustomDragManager *manager = new CustomDragManager;
    return *manager;
}

void CustomDragManager::setRunner(Runner runner)
{
    runner_ = std::move(runner);
}

void CustomDragManager::setDragging(bool dragging)
{
    isDragging_ = dragging;
}

void CustomDragManager::startDrag(const QStringList &paths, QWidget *source)
{
    QList<QUrl> urls;
    for (const QString &path : paths) {
        if (!path.isEmpty())
            urls.append(QUrl::fromLocalFile(path));
    }
    startDrag(urls, source);
}

void CustomDragManager::startDrag(const QList<QUrl> &urls, QWidget *source)
{
    if (urls.isEmpty() || isDragging_ || !source || !source->window()->isActiveWindow())
        return;
    draggedURLs_ = urls;
    setDragging(true);

    // The drag kept from last time goes; its target has long had the files.
    delete lastDrag_.data();
    // The source may go while the drag runs; the drag goes with it.
    const QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(makeMimeData(urls));
    const qreal ratio = source->devicePixelRatioF();
    drag->setPixmap(QPixmap::fromImage(makeDragImage(urls, ratio)));
    drag->setHotSpot(QPoint(pointerInset, pointerInset));
    if (runner_)
        runner_(*drag, offeredActions());
    else
        drag->exec(offeredActions(), Qt::CopyAction);
    // Another application fetches the files only after the drop has ended the drag here, so the
    // drag and its data stay until the next drag (unless the platform frees them first).
    lastDrag_ = drag;

    // However it ended, dropped, refused or cancelled.
    draggedURLs_.clear();
    setDragging(false);
}

QMimeData *CustomDragManager::makeMimeData(const QList<QUrl> &urls)
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

int CustomDragManager::dragImageHeight(qsizetype count)
{
    if (count > shownRows)
        return 92;
    const int n = int(std::max<qsizetype>(count, 1));
    return rowHeight * n + rowGap * (n - 1) + 2 * padding;
}

QFont CustomDragManager::nameFont()
{
    return AppFont::make(11);
}

QFont CustomDragManager::moreFont()
{
    return AppFont::make(10);
}

QImage CustomDragManager::makeDragImage(const QList<QUrl> &urls, qreal devicePixelRatio)
{
    const int height = dragImageHeight(urls.size());
    QImage image(QSize(imageWidth, height) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = Palette::grey1A;
    background.setAlphaF(0.9f);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, imageWidth, height), 4, 4);
    painter.fillPath(outline, background);

    QFileIconProvider icons;
    const QFont nameFont = CustomDragManager::nameFont();
    const QFontMetrics metrics(nameFont);
    const qsizetype rows = std::min<qsizetype>(urls.size(), shownRows);
    for (qsizetype i = 0; i < rows; ++i) {
        const QUrl &url = urls.at(i);
        const int top = padding + int(i) * (rowHeight + rowGap);
        const QString name = url.fileName().isEmpty() ? url.toLocalFile() : url.fileName();
        iconForName(url.fileName(), icons).paint(&painter, QRect(padding, top + 2, iconSize, iconSize));
        painter.setFont(nameFont);
        painter.setPen(Palette::white);
        const QRect nameRect(24, top, imageWidth - 24 - padding, rowHeight);
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(name, Qt::ElideMiddle, nameRect.width()));
    }
    if (urls.size() > shownRows) {
        painter.setFont(moreFont());
        painter.setPen(Palette::greyA9);
        painter.drawText(QRect(padding, height - padding - rowHeight, imageWidth - 2 * padding, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("+%1 more").arg(urls.size() - shownRows));
    }
    return image;
}
