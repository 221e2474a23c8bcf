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
    };
    using Result = std::optional<QImage>;

    // On the calling thread. Nothing (and no error) when stopped; nothing with *error set when
    // the file cannot be read.
    static Result render(const Request &request, std::stop_token stop, QString *error);

    // On a worker thread; `done` runs on the main thread, unless the request was stopped
    // by then or the context is gone. `error` is empty on success.
    static void renderAsync(const Request &request, std::stop_token stop, QObject *context,
                            std::function<void(const QImage &image, const QString &error)> done);

    // Peaks (largest magnitude over the channels, 0...1) of equal stretches of the samples,
    // `columns` of them.
    static std::vector<float> columnPeaks(const std::vector<float> &blockPeaks, int columns);
    // The mask for the peaks, `pixels` in size.
    static QImage drawMask(const std::vector<float> &peaks, QSize pixels);
};
