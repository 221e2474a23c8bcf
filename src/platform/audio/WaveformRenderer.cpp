#include "platform/audio/WaveformRenderer.h"

#include "platform/FileThreads.h"
#include "platform/audio/AudioDecoder.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr int blockFrames = 256;
constexpr QRgb waveformColor = 0xFF555555;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A request and whom to answer.
struct Asker {
    WaveformRenderer::Request request;
    std::stop_token stop;
    QPointer<QObject> context;
    std::function<void(const QImage &, const QString &)> done;

    bool wantsAnswer() const { return context && !stop.stop_requested(); }
};

// A render out on a file thread: whom it answers, when its file last answered (written by the
// render), and the newest request for the same file that waits for it.
struct Out {
    Asker asker;
    std::shared_ptr<std::atomic<qint64>> answeredAt;
    std::optional<Asker> next;
};

// Renders out, by path. Main thread.
QHash<QString, Out> &rendersOut()
{
    static QHash<QString, Out> out;
    return out;
}

void startRender(Asker asker);

void renderReturned(const QString &path, const QImage &image, const QString &error)
{
    const auto found = rendersOut().find(path);
    if (found == rendersOut().end())
        return;
    Out out = std::move(*found);
    rendersOut().erase(found);
    if (out.asker.wantsAnswer())
        out.asker.done(image, error);
    if (!out.next || !out.next->wantsAnswer())
        return;
    // A render that ran to its end answers a request of its size; a stopped one answers none.
    if (out.next->request == out.asker.request && (!image.isNull() || !error.isEmpty()))
        out.next->done(image, error);
    else
        startRender(std::move(*out.next));
}

void startRender(Asker asker)
{
    auto answeredAt = std::make_shared<std::atomic<qint64>>(nowMs());
    const WaveformRenderer::Request request = asker.request;
    const std::stop_token stop = asker.stop;
    rendersOut().insert(request.path, Out{std::move(asker), answeredAt, std::nullopt});
    FileThreads::start([request, stop, answeredAt] {
        QString error;
        const WaveformRenderer::Result image =
            WaveformRenderer::render(request, stop, &error, [&answeredAt] { answeredAt->store(nowMs()); });
        if (!QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [path = request.path, image = image.value_or(QImage()), error] { renderReturned(path, image, error); },
            Qt::QueuedConnection);
    });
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
    QImage image = drawMask(columnPeaks(blockPeaks, pixels.width()), pixels);
    image.setDevicePixelRatio(request.scale);
    return image;
}

void WaveformRenderer::renderAsync(const Request &request, std::stop_token stop, QObject *context,
                                   std::function<void(const QImage &, const QString &)> done)
{
    Asker asker{request, stop, context, std::move(done)};
    const auto found = rendersOut().find(request.path);
    if (found != rendersOut().end())
        found->next = std::move(asker);
    else
        startRender(std::move(asker));
}

std::optional<qint64> WaveformRenderer::quietFor(const QString &path)
{
    const auto found = rendersOut().constFind(path);
    if (found == rendersOut().constEnd())
        return std::nullopt;
    return nowMs() - found->answeredAt->load();
}
