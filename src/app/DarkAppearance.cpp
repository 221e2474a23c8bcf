#include "app/DarkAppearance.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QToolTip>

namespace DarkAppearance {

void apply(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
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
