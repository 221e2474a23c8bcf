/*
 * Draws the active hotkey mode in a small fixed-size widget and builds the two menus that act on
 * it. The mode is not stored here: painting and both menus ask HotkeyManager for it afresh, and
 * the menu actions call back into the manager. Its modeChanged signal is what schedules a repaint,
 * so a mode changed elsewhere shows here as well. The menu builders are static and get the manager
 * as an argument, so they can fill a menu without an indicator.
 */
#include "audition/views/HotkeySetIndicator.h"

#include "audition/HotkeyManager.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/ColorHex.h"
#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

HotkeySetIndicator::HotkeySetIndicator(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , hotkeys_(hotkeys)
    , settings_(settings)
{
    setFixedSize(width, 24);
    setToolTip(tr("Change hotkey function"));
    // QWidget::update has several overloads; this picks the one without arguments, which fits
    // signals whatever they carry.
    auto repaint = qOverload<>(&QWidget::update);
    connect(&hotkeys_, &HotkeyManager::modeChanged, this, repaint);
    // The settings matter for the collection dot alone, whose colour paintEvent looks up anew each
    // time.
    connect(&settings_, &UserSettings::selectedGroupChanged, this, repaint);
    connect(&settings_, &UserSettings::bookmarksChanged, this, repaint);
}

void HotkeySetIndicator::populateModeMenu(QMenu &menu, HotkeyManager &hotkeys)
{
    const HotkeyMode mode = hotkeys.mode();
    auto add = [&hotkeys](QMenu &into, const QString &title, HotkeyMode choice, bool checked) {
        QAction *action = into.addAction(title);
        action->setCheckable(true);
        action->setChecked(checked);
        // The choice is captured by value, as the lambda runs long after add has returned. With
        // the manager as context, the connection ends when the manager does.
        QObject::connect(action, &QAction::triggered, &hotkeys, [&hotkeys, choice] { hotkeys.chooseMode(choice); });
    };
    QMenu *banks = menu.addMenu(QObject::tr("Banks"));
    // Compares the kind alone, while the sets below compare the whole mode, since they share one
    // kind and differ by index.
    add(*banks, QObject::tr("Collection"), HotkeyMode::collection(), mode.kind == HotkeyMode::Kind::collection);
    banks->addSeparator();
    const QStringList &names = HotkeyBanks::setNames();
    for (int index = 0; index < names.size(); ++index)
        add(*banks, names[index], HotkeyMode::global(index), mode == HotkeyMode::global(index));
    add(menu, QObject::tr("Chords"), HotkeyMode::chords(), mode.isChords());
}

void HotkeySetIndicator::populateContextMenu(QMenu &menu, HotkeyManager &hotkeys)
{
    if (hotkeys.mode().isChords())
        return;
    QObject::connect(menu.addAction(QObject::tr("Clear all")), &QAction::triggered, &hotkeys,
                     [&hotkeys] { hotkeys.clearAll(); });
}

void HotkeySetIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const HotkeyMode mode = hotkeys_.mode();
    switch (mode.kind) {
    case HotkeyMode::Kind::global:
        painter.setFont(AppFont::medium10());
        painter.setPen(Palette::greyB9);
        // value() gives an empty string for an index outside the list, so nothing is drawn then.
        painter.drawText(bounds, Qt::AlignCenter, HotkeyBanks::setNames().value(mode.setIndex));
        break;
    case HotkeyMode::Kind::collection:
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorFromHex(settings_.selectedGroupColorHex()));
        // Half the dot's size is taken off the centre to get its corner: in 20 × 24 the centre is
        // (10, 12), so the dot starts at (5.5, 7.5).
        painter.drawEllipse(QRectF(bounds.center() - QPointF(4.5, 4.5), QSizeF(9, 9)));
        break;
    case HotkeyMode::Kind::chords: {
        const QRectF icon(bounds.center() - QPointF(7, 7), QSizeF(14, 14));
        painter.drawPixmap(icon.topLeft(),
                           Icon::pixmap(QStringLiteral("PhPianoKeys"), QSize(14, 14), Palette::greyB9, devicePixelRatioF()));
        break;
    }
    }
}

void HotkeySetIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QMenu menu(this);
    populateModeMenu(menu, hotkeys_);
    // exec returns once the menu is closed, so the menu can live on the stack.
    menu.exec(QCursor::pos());
}

void HotkeySetIndicator::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    populateContextMenu(menu, hotkeys_);
    // In chords mode the menu gets no entry, and none is opened.
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}
