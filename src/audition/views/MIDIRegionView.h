#pragma once

#include "audition/views/DragOrTap.h"

#include "midifile/MIDIFileData.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <stop_token>

class AudioPlayerManager;
class PreviewLoadingIndicator;
class UserSettings;

// The current MIDI file as a piano roll, played part in the accent colour. The file is read
// and parsed on a file thread (FileReads), once per file; a click seeks, a drag takes the file
// out. A file without notes to play shows as one that cannot be played; one whose read is not
// answering, so. One read of a file is out at a time, whichever view asked: a view that wants a
// file whose read is out takes that read's result. Main thread.
class MIDIRegionView : public QWidget {
    Q_OBJECT
public:
    MIDIRegionView(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent = nullptr);
    ~MIDIRegionView() override;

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
    void readReturned(const QString &path, const std::optional<MIDIFileData> &data);
    void watchRead();

    AudioPlayerManager &manager_;
    UserSettings &settings_;
    PreviewLoadingIndicator *indicator_;
    std::optional<MIDIFileData> midiData_;
    std::optional<QString> loadedPath_;
    int readCount_ = 0;
    // Stopped when the view wants another file, or none.
    std::stop_source asking_;
    QTimer watch_;
    QString drawnPath_;
    DragOrTap gesture_;
};
