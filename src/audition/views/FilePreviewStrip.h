#pragma once

#include <QWidget>

class AudioPlayerManager;
class UserSettings;

// The band at the foot of the browser that pictures the file being previewed: a piano roll
// for a MIDI file, a waveform for any other, 30 high in a strip 40 high.
class FilePreviewStrip : public QWidget {
    Q_OBJECT
public:
    FilePreviewStrip(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent = nullptr);

    // The browser has a selected file; without one only the background shows.
    void setHasSelectedFile(bool value);
    // The picture now shown, if any (a WaveformView or a MIDIRegionView).
    QWidget *picture() const { return picture_; }

signals:
    void dragOutRequested(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    AudioPlayerManager &manager_;
    UserSettings &settings_;
    bool hasSelectedFile_ = false;
    bool showsMIDI_ = false;
    QWidget *picture_ = nullptr;
};
