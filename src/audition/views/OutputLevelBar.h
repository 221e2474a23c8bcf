#pragma once

#include <QWidget>

class AudioPlayerManager;
class StereoLevelMeter;
class UserSettings;
class VolumeKnob;

// The preview's output meter and its volume knob, side by side.
class OutputLevelBar : public QWidget {
    Q_OBJECT
public:
    OutputLevelBar(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent = nullptr);

private:
    StereoLevelMeter *meter_;
    VolumeKnob *knob_;
};
