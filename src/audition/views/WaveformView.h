#pragma once

#include "audition/views/DragOrTap.h"

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <stop_token>

class AudioPlayerManager;
class PreviewLoadingIndicator;
class UserSettings;

// The current audio file's waveform, played part in the accent colour. A new picture is asked
// for 0.1 s after the file or the size changes, the request before it cancelled; a click seeks
// (resuming a paused preview); a drag takes the file out. A file that cannot be drawn shows as
// one that cannot be played; one whose read has not answered for a while, as not answering.
// Main thread.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr int renderDelayMs = 100;

    WaveformView(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent = nullptr);
    ~WaveformView() override;

    bool hasImage() const { return image_.has_value(); }
    bool isRendering() const { return task_.has_value(); }
    // Render requests so far that reached the renderer (tests).
    int renderCount() const { return renderCount_; }

    void renderWaveform(bool clearImage, QSize size);
    void handleURLChange();

signals:
    // A drag out of the picture began; the shell's drag source takes the file.
    void dragOutRequested(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void cancelTask();
    void setImage(std::optional<QImage> image, const QString &path = {});
    // Whether the render out for the current file has stopped answering.
    void watchRender();

    AudioPlayerManager &manager_;
    UserSettings &settings_;
    PreviewLoadingIndicator *indicator_;
    std::optional<QImage> image_;
    QString imagePath_; // the file the picture is of
    QTimer watch_;
    std::optional<std::stop_source> task_;
    int renderCount_ = 0;
    QString drawnPath_;
    DragOrTap gesture_;
};
