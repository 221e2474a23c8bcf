#pragma once

#include "audition/views/DragOrTap.h"

#include "midifile/MIDIFileData.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class AudioPlayerManager;
class PreviewLoadingIndicator;
class UserSettings;

// The current MIDI file as a piano roll, played part in the accent colour. The file is read
// and parsed off the main thread, once per file; a click seeks, a drag takes the file out.
class MIDIRegionView : public QWidget {
    Q_OBJECT
public:
    MIDIRegionView(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent = nullptr);

    const std::optional<MIDIFileData> &midiData() const { return midiData_; }
    // Reads the current file unless it is the one last read.
    void loadIfNeeded();
    // Reads started so far (tests).
    int readCount() const { return readCount_; }

signals:
    void dragOutRequested(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AudioPlayerManager &manager_;
    UserSettings &settings_;
    PreviewLoadingIndicator *indicator_;
    std::optional<MIDIFileData> midiData_;
    std::optional<QString> loadedPath_;
    int readCount_ = 0;
    QString drawnPath_;
    DragOrTap gesture_;
};
