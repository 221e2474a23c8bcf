#include "app/DarkAppearance.h"

#include "ui/AppFont.h"
#include "ui/DestructiveAction.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QToolTip>

namespace {

// Fusion, with the entries of a menu that are marked destructive drawn in the warning colour,
// and menus that a lone Alt leaves open.
class AppStyle : public QProxyStyle {
public:
    AppStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_MenuItem) {
            const auto *menu = qobject_cast<const QMenu *>(widget);
            const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            if (menu && item && item->state.testFlag(State_Enabled)
                && DestructiveAction::isMarked(menu->actionAt(item->rect.center()))) {
                QStyleOptionMenuItem tinted = *item;
                for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText,
                                                 QPalette::HighlightedText})
                    tinted.palette.setColor(role, Palette::warningRed);
                QProxyStyle::drawControl(element, &tinted, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Menus stay open while Alt is pressed on its own: entries read it as they are chosen
        // (Alt held on "Hide" skips a folder instead).
        if (hint == SH_MenuBar_AltKeyNavigation && qobject_cast<const QMenu *>(widget))
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

namespace DarkAppearance {

void apply(QApplication &app)
{
    app.setStyle(new AppStyle);
    QPalette palette;
    const QColor window(0x1E, 0x1E, 0x1E);
    const QColor base(0x17, 0x17, 0x17);
    const QColor text(0xE6, 0xE6, 0xE6);
    const QColor disabledText(0x70, 0x70, 0x70);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::ToolTipBase, Palette::grey2A);
    palette.setColor(QPalette::ToolTipText, Palette::greyC9);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x8A));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x2C, 0x2C, 0x2C));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x76, 0xA5, 0xF0));
    palette.setColor(QPalette::Highlight, QColor(0x3A, 0x3A, 0x3A));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    // Fusion etches disabled text with the light colour one pixel below and right; on a dark
    // menu that reads as a doubled, smeared title. No etching.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    app.setPalette(palette);

    // Tooltips take their palette from the platform theme, not the application: without their
    // own they are light boxes in the dark window.
    QToolTip::setPalette(palette);
    QToolTip::setFont(AppFont::regular12());
    app.setStyleSheet(app.styleSheet()
                      + QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 4px; padding: 3px 6px; }")
                            .arg(Palette::grey2A.name(), Palette::greyC9.name(), Palette::grey44.name()));
}

} // namespace DarkAppearance
