#pragma once

#include <QWidget>

class AudioPlayerManager;
class FilePreviewStrip;
class HotkeyBarView;
class HotkeyManager;
class OutputLevelBar;
class UserSettings;

// The foot of the browser screen: the hotkey bar, over the preview of the selected file
// (waveform or piano roll), over the output meter with its volume knob.
class BrowserBottomStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int levelBarHeight = 50;

    BrowserBottomStrip(AudioPlayerManager &player, UserSettings &settings, HotkeyManager &hotkeys,
                       QWidget *parent = nullptr);

    void setHasSelectedFile(bool value);
    FilePreviewStrip *previewStrip() const { return preview_; }
    HotkeyBarView *hotkeyBar() const { return hotkeyBar_; }

private:
    HotkeyBarView *hotkeyBar_;
    FilePreviewStrip *preview_;
    OutputLevelBar *levelBar_;
};
