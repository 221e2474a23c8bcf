#include "browser/tree/views/FolderDropZone.h"

#include "ui/AppFont.h"
#include "ui/Icon.h"
#include "ui/Palette.h"
#include "settings/UserSettings.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <utility>

namespace {

const QString leadText = QStringLiteral("Drag and drop or ");
const QString linkText = QStringLiteral("select folders");

} // namespace

FolderDropZone::FolderDropZone(UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
{
    setCursor(Qt::PointingHandCursor);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
    // A click elsewhere takes the keyboard focus from a name field before the press itself is
    // delivered, and the field ends the editing as it loses the focus: an editing that ended in
    // this turn of the event loop ended with the press being delivered now.
    connect(&settings_, &UserSettings::isNamingGroupChanged, this, [this] {
        if (settings_.isNamingGroup())
            return;
        namingJustEnded_ = true;
        QTimer::singleShot(0, this, [this] { namingJustEnded_ = false; });
    });
}

void FolderDropZone::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = AppFont::regular12();
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    // The symbol and the line, centred in the space between the insets.
    const QRectF area = QRectF(rect()).adjusted(0, verticalInset, 0, -(verticalInset + bottomExtra));
    const double contentHeight = symbolSide + spacing + lineHeight;
    const double top = area.top() + std::max(0.0, (area.height() - contentHeight) / 2);

    const QPixmap symbol = Icon::pixmap(QStringLiteral("square.and.arrow.down"), QSize(symbolSide, symbolSide),
                                        Palette::grey66, devicePixelRatioF());
    const QSizeF symbolSize = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF(area.center().x() - symbolSize.width() / 2, top + (symbolSide - symbolSize.height()) / 2),
                       symbol);

    const double leadWidth = metrics.horizontalAdvance(leadText);
    const double linkWidth = metrics.horizontalAdvance(linkText);
    const double left = area.center().x() - (leadWidth + linkWidth) / 2;
    const double lineTop = top + symbolSide + spacing;
    painter.setFont(font);
    painter.setPen(Palette::grey66);
    painter.drawText(QRectF(left, lineTop, leadWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, leadText);
    painter.setPen(Palette::themeColor(settings_));
    painter.drawText(QRectF(left + leadWidth, lineTop, linkWidth + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     linkText);
}

void FolderDropZone::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // While a name is edited the zone takes no clicks; the click that ends the editing only ends it.
    pressCounts_ = event->button() == Qt::LeftButton && !settings_.isNamingGroup() && !namingJustEnded_;
}

void FolderDropZone::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool counts = std::exchange(pressCounts_, false);
    if (counts && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && !settings_.isNamingGroup())
        emit selectFoldersRequested();
}
