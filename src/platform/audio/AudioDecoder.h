#pragma once

#include "platform/StoredFile.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;
namespace DescriptorInput {
struct Position;
}

// Decodes one audio file with FFmpeg into interleaved float samples at a chosen rate: mono
// stays mono, everything else becomes stereo. Used from one thread at a time.
class AudioDecoder {
public:
    // Nullptr, with a readable reason that names the file in *error, when the file cannot be
    // decoded. Only a regular file stored on a disk is opened (StoredFile::open), and read through
    // that open alone: any single-file sound container (DescriptorInput::listedContainers) is
    // read by what its contents are, whatever the extension says, and no other file is opened
    // for it, whatever it names (a playlist, a list of files to join). An output rate of 0 keeps
    // the file's own rate.
    static std::unique_ptr<AudioDecoder> open(const QString &path, int outputRate, QString *error);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    int channels() const { return outChannels_; }        // 1 or 2
    int sampleRate() const { return outRate_; }
    // From the container; 0 when it does not say.
    double duration() const { return duration_; }

    // Fills up to maxFrames frames; 0 at the end of the file (or on an error that ends it).
    int read(float *out, int maxFrames);
    // Moves to the frame nearest the time; the next read starts there.
    bool seek(double seconds);

private:
    AudioDecoder() = default;
    bool decodeMore();
    void appendConverted(const uint8_t *const *input, int inputSamples, int64_t skipFrames);

    StoredFile::Descriptor file_;
    // Where FFmpeg's positioned reads on the descriptor stand (DescriptorInput).
    std::unique_ptr<DescriptorInput::Position> position_;
    AVIOContext *input_ = nullptr;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    SwrContext *resampler_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    int streamIndex_ = -1;
    int outRate_ = 48000;
    int outChannels_ = 2;
    double duration_ = 0;
    double timeBase_ = 0;
    bool inputEnded_ = false;
    bool flushed_ = false;
    double skipUntil_ = -1; // after a seek, frames before this time are dropped
    std::vector<float> pending_;
    size_t pendingOffset_ = 0;
    std::vector<float> convertBuffer_;
};
