/*
 * Sets the level meter and the volume knob in one row, ties them to the manager's levels and
 * volume control, and hands theme changes on to both.
 */
#include "audition/views/OutputLevelBar.h"

#include "audition/AudioPlayerManager.h"
#include "ui/Palette.h"
#include "audition/views/StereoLevelMeter.h"
#include "settings/UserSettings.h"
#include "audition/views/VolumeKnob.h"

#include <QHBoxLayout>

OutputLevelBar::OutputLevelBar(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , meter_(new StereoLevelMeter(manager.outputLevels(), Palette::themeColor(settings), this))
    , knob_(new VolumeKnob(manager.volumeControl(), Palette::themeColor(settings), this))
{
    auto *row = new QHBoxLayout(this);
    // Inset 16 before and 6 after, and lifted by 3.
    row->setContentsMargins(16, 0, 6, 6);
    row->setSpacing(8);
    // With stretch 1 against 0, the meter takes the spare width.
    row->addWidget(meter_, 1, Qt::AlignVCenter);
    row->addWidget(knob_, 0, Qt::AlignVCenter);
    // Both children hold a plain colour, not the settings, so a new theme has to be pushed to
    // them.
    connect(&settings, &UserSettings::selectedThemeChanged, this, [this, &settings] {
        meter_->setThemeColor(Palette::themeColor(settings));
        knob_->setThemeColor(Palette::themeColor(settings));
    });
}
