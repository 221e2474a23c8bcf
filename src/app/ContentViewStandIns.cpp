/*
 * Builds a plain widget filled with one palette colour; it has no parent, so the caller must take
 * ownership.
 */
#include "app/ContentViewStandIns.h"

#include "ui/Palette.h"

#include <QWidget>

namespace ContentViewStandIns {
namespace {

QWidget *filled(const QColor &color)
{
    auto *widget = new QWidget;
    // Without this a child widget paints no background of its own.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

} // namespace

QWidget *settingsScreen(UserSettings &)
{
    return filled(Palette::grey1A);
}

} // namespace ContentViewStandIns
