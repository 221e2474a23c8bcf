#include "platform/audio/AudioOutput.h"

#include "platform/Logging.h"
#include "platform/audio/QuietAlsa.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

AudioOutput &AudioOutput::shared()
{
    static AudioOutput output(Backend::PortAudio);
    return output;
}

AudioOutput::AudioOutput(Backend backend, int sampleRate, int blockFrames)
    : backend_(backend)
    , sampleRate_(sampleRate)
    , blockFrames_(std::max(blockFrames, 16))
{
    if (backend_ == Backend::PortAudio && !startPortAudio())
        backend_ = Backend::Null;
    if (backend_ == Backend::Null)
        startNullThread();
}

AudioOutput::~AudioOutput()
{
    if (stream_) {
        Pa_StopStream(static_cast<PaStream *>(stream_));
        Pa_CloseStream(static_cast<PaStream *>(stream_));
        Pa_Terminate();
    }
    stopNull_ = true;
    if (nullThread_.joinable())
        nullThread_.join();
}

bool AudioOutput::startPortAudio()
{
    QuietAlsa::install();
    PaError error = Pa_Initialize();
    if (error != paNoError) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("Error opening audio output: %1").arg(QString::fromUtf8(Pa_GetErrorText(error)));
        return false;
    }
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo *info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("Error opening audio output: no output device");
        Pa_Terminate();
        return false;
    }
    if (info->defaultSampleRate >= 8000)
        sampleRate_ = int(info->defaultSampleRate);
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channelCount;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowOutputLatency;
    PaStream *stream = nullptr;
    error = Pa_OpenStream(&stream, nullptr, &parameters, sampleRate_, paFramesPerBufferUnspecified, paNoFlag,
                          reinterpret_cast<PaStreamCallback *>(&AudioOutput::portAudioCallback), this);
    if (error == paNoError)
        error = Pa_StartStream(stream);
    if (error != paNoError) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("Error opening audio output: %1").arg(QString::fromUtf8(Pa_GetErrorText(error)));
        if (stream)
            Pa_CloseStream(stream);
        Pa_Terminate();
        return false;
    }
    stream_ = stream;
    return true;
}

int AudioOutput::portAudioCallback(const void *, void *output, unsigned long frames, const void *, unsigned long,
                                   void *userData)
{
    auto *self = static_cast<AudioOutput *>(userData);
    auto *out = static_cast<float *>(output);
    std::memset(out, 0, sizeof(float) * frames * channelCount);
    self->mix(out, int(frames));
    return paContinue;
}

void AudioOutput::startNullThread()
{
    nullThread_ = std::thread([this] {
        using namespace std::chrono;
        std::vector<float> scratch(size_t(blockFrames_) * channelCount);
        const auto block = duration_cast<steady_clock::duration>(duration<double>(double(blockFrames_) / sampleRate_));
        auto next = steady_clock::now();
        while (!stopNull_.load(std::memory_order_relaxed)) {
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            mix(scratch.data(), blockFrames_);
            next += block;
            const auto now = steady_clock::now();
            if (next < now - milliseconds(200))
                next = now; // the machine stalled; do not race to catch up
            std::this_thread::sleep_until(next);
        }
    });
}

void AudioOutput::render(float *out, int frames)
{
    std::memset(out, 0, sizeof(float) * size_t(frames) * channelCount);
    mix(out, frames);
}

void AudioOutput::mix(float *out, int frames)
{
    rendering_.store(1);
    for (auto &slot : sources_) {
        if (AudioSource *source = slot.load())
            source->render(out, frames);
    }
    rendering_.store(0);
    renderPasses_.fetch_add(1);
}

bool AudioOutput::addSource(AudioSource *source)
{
    if (!source || hasSource(source))
        return source != nullptr;
    for (auto &slot : sources_) {
        AudioSource *expected = nullptr;
        if (slot.compare_exchange_strong(expected, source))
            return true;
    }
    qCWarning(lcPlatform).noquote() << QStringLiteral("Error adding audio source: the mixer is full");
    return false;
}

void AudioOutput::removeSource(AudioSource *source)
{
    bool removed = false;
    for (auto &slot : sources_) {
        AudioSource *expected = source;
        removed = slot.compare_exchange_strong(expected, nullptr) || removed;
    }
    if (!removed)
        return;
    // A pass that picked the source up before it was removed may still be rendering it; wait
    // for that pass to end (a fraction of a buffer).
    const std::uint64_t passes = renderPasses_.load();
    if (rendering_.load()) {
        while (renderPasses_.load() == passes)
            std::this_thread::yield();
    }
}

bool AudioOutput::hasSource(const AudioSource *source) const
{
    return std::any_of(sources_.begin(), sources_.end(), [&](const auto &slot) { return slot.load() == source; });
}
