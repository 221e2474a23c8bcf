#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

// Draws an audio file's waveform as a mask: opaque pixels where the waveform is, on a
// transparent background, one peak per pixel column, centred on the middle line. A full-scale
// peak reaches the top and bottom edges.
class WaveformRenderer {
public:
    struct Request {
        QString path;
        QSize size;        // in points
        qreal scale = 1.0; // pixels per point
        bool operator==(const Request &) const = default;
    };
    using Result = std::optional<QImage>;

    // On the calling thread. Nothing (and no error) when stopped; nothing with *error set when
    // the file cannot be read. `answered`, when set, runs each time the file answers: once it is
    // open and after each stretch read.
    static Result render(const Request &request, std::stop_token stop, QString *error,
                         const std::function<void()> &answered = {});

    // Main thread. Renders on a file thread of the file's mount (FileReads); `done` runs on the
    // main thread, unless the request was stopped by then or the context is gone. `error` is
    // empty on success. One render of a file is out at a time: a request for a file whose render
    // is out waits for it, the newest such request replacing the ones before, and is answered
    // when it returns (by its picture when the size is the same, else by a render of its own). A
    // file that never answers thus holds one thread however often it is asked for.
    static void renderAsync(const Request &request, std::stop_token stop, QObject *context,
                            std::function<void(const QImage &image, const QString &error)> done);
    // Main thread. Whether a render of the file is out, and whether it has gone without a word
    // from the file longer than the patience of every read (FileReadWatch::patienceMs).
    static bool isOut(const QString &path);
    static bool notAnswering(const QString &path);

    // Peaks (largest magnitude over the channels, 0...1) of equal stretches of the samples,
    // `columns` of them.
    static std::vector<float> columnPeaks(const std::vector<float> &blockPeaks, int columns);
    // The mask for the peaks, `pixels` in size.
    static QImage drawMask(const std::vector<float> &peaks, QSize pixels);
};
