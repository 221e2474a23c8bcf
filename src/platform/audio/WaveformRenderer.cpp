#include "platform/audio/WaveformRenderer.h"

#include "platform/FileReads.h"
#include "platform/audio/AudioDecoder.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int blockFrames = 256;
constexpr QRgb waveformColor = 0xFF555555;

// A picture of a file, and the request it was drawn for.
struct Rendered {
    WaveformRenderer::Request request;
    QImage image;
    QString error;
};

FileReads<Rendered> &renders()
{
    // Never destroyed: a render out may outlive the application's end.
    static auto *const reads = new FileReads<Rendered>;
    return *reads;
}

// The newest request for each file whose render is out, by path: those it replaced are never
// answered. Main thread.
QHash<QString, quint64> &newestAsks()
{
    static QHash<QString, quint64> asks;
    return asks;
}

} // namespace

std::vector<float> WaveformRenderer::columnPeaks(const std::vector<float> &blockPeaks, int columns)
{
    std::vector<float> peaks(size_t(std::max(columns, 0)), 0.0f);
    if (blockPeaks.empty() || columns <= 0)
        return peaks;
    const double perColumn = double(blockPeaks.size()) / columns;
    for (int x = 0; x < columns; ++x) {
        const auto first = size_t(std::floor(x * perColumn));
        const auto last = std::max(first + 1, size_t(std::floor((x + 1) * perColumn)));
        for (size_t i = first; i < last && i < blockPeaks.size(); ++i)
            peaks[size_t(x)] = std::max(peaks[size_t(x)], blockPeaks[i]);
    }
    return peaks;
}

QImage WaveformRenderer::drawMask(const std::vector<float> &peaks, QSize pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int height = pixels.height();
    const double middle = height / 2.0;
    for (int x = 0; x < pixels.width() && size_t(x) < peaks.size(); ++x) {
        const double half = std::clamp(double(peaks[size_t(x)]), 0.0, 1.0) * middle;
        if (half <= 0)
            continue;
        // At least one pixel, so that quiet passages still show a line.
        const int top = std::clamp(int(std::floor(middle - half)), 0, height - 1);
        const int bottom = std::clamp(int(std::ceil(middle + half)) - 1, top, height - 1);
        for (int y = top; y <= bottom; ++y)
            reinterpret_cast<QRgb *>(image.scanLine(y))[x] = waveformColor;
    }
    return image;
}

WaveformRenderer::Result WaveformRenderer::render(const Request &request, std::stop_token stop, QString *error,
                                                  const std::function<void()> &answered)
{
    const QSize pixels(int(std::round(request.size.width() * request.scale)),
                       int(std::round(request.size.height() * request.scale)));
    if (pixels.isEmpty()) {
        if (error)
            *error = QStringLiteral("The picture has no size.");
        return std::nullopt;
    }
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(request.path, 0, error);
    if (!decoder)
        return std::nullopt;
    if (answered)
        answered();
    const int channels = decoder->channels();
    std::vector<float> buffer(size_t(blockFrames) * channels);
    std::vector<float> blockPeaks;
    if (decoder->duration() > 0)
        blockPeaks.reserve(size_t(decoder->duration() * decoder->sampleRate() / blockFrames) + 1);
    while (const int frames = decoder->read(buffer.data(), blockFrames)) {
        if (answered)
            answered();
        if (stop.stop_requested())
            return std::nullopt;
        float peak = 0;
        for (int i = 0; i < frames * channels; ++i)
            peak = std::max(peak, std::fabs(buffer[size_t(i)]));
        blockPeaks.push_back(peak);
    }
    // A file with no frame (none written, or cut short after its header) draws no picture: it
    // cannot be played, as the player finds.
    if (blockPeaks.empty()) {
        if (error)
            *error = request.path + QStringLiteral(": it holds no playable audio");
        return std::nullopt;
    }
    QImage image = drawMask(columnPeaks(blockPeaks, pixels.width()), pixels);
    image.setDevicePixelRatio(request.scale);
    return image;
}

void WaveformRenderer::renderAsync(const Request &request, std::stop_token stop, QObject *context,
                                   std::function<void(const QImage &, const QString &)> done)
{
    static quint64 asked = 0;
    const quint64 ask = ++asked;
    newestAsks()[request.path] = ask;
    // The render stops when the request that started it is stopped; one that joins it is then
    // answered by none and asks anew.
    const auto read = [request, stop](const std::function<void()> &heard) {
        QString error;
        QImage image = WaveformRenderer::render(request, stop, &error, heard).value_or(QImage());
        return Rendered{request, std::move(image), std::move(error)};
    };
    auto answer = [request, stop, context = QPointer<QObject>(context), done = std::move(done), ask](const Rendered &rendered) {
        // A render that ran to its end answers a request of its size; a stopped one answers none.
        if (rendered.request == request && (!rendered.image.isNull() || !rendered.error.isEmpty())) {
            if (newestAsks().value(request.path) == ask)
                newestAsks().remove(request.path);
            done(rendered.image, rendered.error);
        } else if (newestAsks().value(request.path) == ask) {
            renderAsync(request, stop, context, done);
        }
    };
    renders().ask(request.path, stop, context, read, std::move(answer));
}

bool WaveformRenderer::notAnswering(const QString &path)
{
    return renders().notAnswering(path);
}

bool WaveformRenderer::isOut(const QString &path)
{
    return renders().isOut(path);
}
