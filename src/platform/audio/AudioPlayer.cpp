/*
 * Plays a decoded file into the output mix from one of two stores: a list of chunks holding the
 * whole file, or a ring of blocks refilled during playback. A decoder thread writes samples and
 * then publishes a count with release order; render() reads the count with acquire and touches
 * only what lies below it. The controlling thread never moves the position: setCurrentTime()
 * leaves a pending seek that the next render() takes, and for a stream also starts a new
 * generation, which makes the blocks already queued stale. Levels go back through a queue to
 * updateMeters().
 */
#include "platform/audio/AudioPlayer.h"

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

float decibels(float linear)
{
    return linear > 0 ? std::max(20.0f * std::log10(linear), -160.0f) : -160.0f;
}

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::open(const QString &path, AudioOutput &output, QString *error,
                                               double wholeFileLimit)
{
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(path, output.sampleRate(), error);
    if (!decoder)
        return nullptr;
    std::unique_ptr<AudioPlayer> player(new AudioPlayer(output, output.sampleRate(), decoder->channels()));
    const double duration = decoder->duration();
    player->totalFrames_ = std::int64_t(std::llround(duration * output.sampleRate()));
    player->decoder_ = std::move(decoder);
    // With the default limit an 8 s file is held whole; a 12 s one streams, as does one whose
    // duration is given as 0.
    if (duration > 0 && duration <= wholeFileLimit) {
        // Room for far more than the container says, for a duration that was only estimated
        // (the last frames of a longer file are dropped).
        const double room = std::max(duration * 4, 30.0);
        // Only the pointers are made here: 2 s at 48 kHz gets room for 30 s, so 88 chunks, each
        // allocated when decoding reaches it. The vector must not be resized later, since the
        // audio thread reads it without a lock.
        player->chunks_.resize(size_t(std::ceil(room * output.sampleRate() / chunkFrames)));
        // One step runs here so that a file without audio fails in open(), and so that the first
        // frames are ready before the source is added.
        if (!player->decodeWholeStep()) {
            if (error)
                *error = path + QStringLiteral(": it holds no playable audio");
            return nullptr;
        }
        player->decoderThread_ = std::thread([p = player.get()] { p->decodeWholeLoop(); });
    } else {
        player->streaming_ = true;
        player->blockData_.assign(size_t(blockCount) * blockFrames * player->channels_, 0.0f);
        player->blocks_.resize(blockCount);
        player->decoderThread_ = std::thread([p = player.get()] { p->decodeLoop(); });
    }
    // Added last: render() may be called from here on, and it reads streaming_ and the buffers
    // without a lock.
    output.addSource(player.get());
    return player;
}

AudioPlayer::AudioPlayer(AudioOutput &output, int sampleRate, int channels)
    : output_(output)
    , sampleRate_(sampleRate)
    , channels_(channels)
{
}

AudioPlayer::~AudioPlayer()
{
    // The order matters: the source leaves the mixer before the buffers go, and the thread is
    // joined before the decoder it uses is destroyed.
    output_.removeSource(this);
    stopDecoder_ = true;
    if (decoderThread_.joinable())
        decoderThread_.join();
}

void AudioPlayer::play()
{
    const std::int64_t total = totalFrames_.load();
    if (total > 0 && std::int64_t(std::llround(currentTime() * sampleRate_)) >= total)
        setCurrentTime(0);
    clearMeterQueue();
    playing_ = true;
}

void AudioPlayer::pause()
{
    playing_ = false;
}

double AudioPlayer::currentTime() const
{
    // A seek not yet taken by render() counts as the position, so the new time reads back at once.
    const std::int64_t seek = pendingSeek_.load();
    return double(seek >= 0 ? seek : position_.load()) / sampleRate_;
}

void AudioPlayer::setCurrentTime(double seconds)
{
    const std::int64_t total = totalFrames_.load();
    std::int64_t frame = std::int64_t(std::llround(std::max(seconds, 0.0) * sampleRate_));
    if (total > 0)
        frame = std::min(frame, total);
    if (isStreaming()) {
        // The start is stored before the generation is raised, so a decoder that sees the new
        // generation finds a start at least as recent.
        generationStart_.store(frame);
        generation_.fetch_add(1);
    }
    pendingSeek_.store(frame);
}

double AudioPlayer::duration() const
{
    return double(totalFrames_.load()) / sampleRate_;
}

int AudioPlayer::bufferedBlocks() const
{
    return int(blockHead_.load() - blockTail_.load());
}

void AudioPlayer::clearMeterQueue()
{
    while (meterQueue_.pop()) {
    }
}

void AudioPlayer::updateMeters()
{
    double sum[2] = {0, 0};
    float peak[2] = {0, 0};
    long frames = 0;
    while (auto chunk = meterQueue_.pop()) {
        for (int c = 0; c < 2; ++c) {
            sum[c] += chunk->sumSquares[c];
            peak[c] = std::max(peak[c], chunk->peak[c]);
        }
        frames += chunk->frames;
    }
    for (int c = 0; c < 2; ++c) {
        averagePower_[c] = frames > 0 ? decibels(float(std::sqrt(sum[c] / double(frames)))) : -160.0f;
        peakPower_[c] = decibels(peak[c]);
    }
}

float AudioPlayer::averagePower(int channel) const
{
    return averagePower_[std::clamp(channel, 0, channels_ - 1)];
}

float AudioPlayer::peakPower(int channel) const
{
    return peakPower_[std::clamp(channel, 0, channels_ - 1)];
}

// Audio thread from here on, except decodeLoop.

void AudioPlayer::render(float *mix, int frames)
{
    const std::int64_t seek = pendingSeek_.exchange(-1);
    if (seek >= 0)
        position_.store(seek);
    if (!playing_.load(std::memory_order_relaxed)) {
        // Paused after a seek: make room for the decoder to fill from the new place.
        if (streaming_)
            dropStaleBlocks();
        return;
    }
    MeterChunk meter;
    meter.frames = streaming_ ? renderStream(mix, frames, meter) : renderWhole(mix, frames, meter);
    if (meter.frames > 0)
        meterQueue_.push(meter);
}

void AudioPlayer::mixFrames(const float *source, int frames, float *mix, MeterChunk &meter) const
{
    const float gain = volume_.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i) {
        const float left = source[i * channels_];
        const float right = channels_ == 2 ? source[i * 2 + 1] : left;
        meter.sumSquares[0] += left * left;
        meter.sumSquares[1] += right * right;
        meter.peak[0] = std::max(meter.peak[0], std::fabs(left));
        meter.peak[1] = std::max(meter.peak[1], std::fabs(right));
        mix[i * 2] += left * gain;
        mix[i * 2 + 1] += right * gain;
    }
}

int AudioPlayer::renderWhole(float *mix, int frames, MeterChunk &meter)
{
    // Whole first: once it is set, the decoded count is final.
    const bool whole = decodedWhole_.load(std::memory_order_acquire);
    const std::int64_t decoded = decodedFrames_.load(std::memory_order_acquire);
    std::int64_t position = position_.load();
    int done = 0;
    while (done < frames && position < decoded) {
        const size_t chunk = size_t(position / chunkFrames);
        const int offset = int(position % chunkFrames);
        // Stops at the nearest of the buffer's end, the chunk's end and the decoded count: 512
        // frames from position 16000 take 384 from chunk 0, then 128 from chunk 1.
        const int take = int(std::min<std::int64_t>({frames - done, chunkFrames - offset, decoded - position}));
        mixFrames(chunks_[chunk].get() + size_t(offset) * channels_, take, mix + size_t(done) * 2, meter);
        done += take;
        position += take;
    }
    position_.store(position);
    // Caught up with a decoder that is not done: silence until it is ahead again.
    if (whole && position >= decoded)
        playing_.store(false);
    return done;
}

// Called once by open() and then only by the decoder thread, so the count has one writer at a time
// and a relaxed load is enough. False means the end, a failed read or no chunks left.
bool AudioPlayer::decodeWholeStep()
{
    const std::int64_t decoded = decodedFrames_.load(std::memory_order_relaxed);
    const size_t chunk = size_t(decoded / chunkFrames);
    if (chunk >= chunks_.size())
        return false;
    const int offset = int(decoded % chunkFrames);
    if (!chunks_[chunk])
        chunks_[chunk] = std::make_unique<float[]>(size_t(chunkFrames) * channels_);
    const int frames = decoder_->read(chunks_[chunk].get() + size_t(offset) * channels_,
                                      std::min(blockFrames, chunkFrames - offset));
    if (frames <= 0)
        return false;
    decodedFrames_.store(decoded + frames, std::memory_order_release);
    return true;
}

void AudioPlayer::decodeWholeLoop()
{
    while (!stopDecoder_.load() && decodeWholeStep()) {
    }
    // Stopped early: the file is not marked whole, so renderWhole() does not take the count for
    // the file's end.
    if (stopDecoder_.load())
        return;
    decoder_.reset();
    // The duration from the container gives way to the count really decoded.
    totalFrames_.store(decodedFrames_.load());
    decodedWhole_.store(true, std::memory_order_release);
}

// Without this, a paused player whose ring is full of old blocks would keep the decoder waiting,
// and nothing would be ready at the new place.
void AudioPlayer::dropStaleBlocks()
{
    const std::uint64_t wanted = generation_.load();
    while (true) {
        const std::uint64_t tail = blockTail_.load(std::memory_order_relaxed);
        if (tail == blockHead_.load(std::memory_order_acquire) || blocks_[tail % blockCount].generation == wanted)
            return;
        blockOffset_ = 0;
        blockTail_.store(tail + 1, std::memory_order_release);
    }
}

int AudioPlayer::renderStream(float *mix, int frames, MeterChunk &meter)
{
    const std::uint64_t wanted = generation_.load();
    int done = 0;
    while (done < frames) {
        const std::uint64_t tail = blockTail_.load(std::memory_order_relaxed);
        if (tail == blockHead_.load(std::memory_order_acquire))
            break; // the decoder is behind: silence until it catches up
        const Block &block = blocks_[tail % blockCount];
        if (block.generation != wanted) {
            blockOffset_ = 0;
            blockTail_.store(tail + 1, std::memory_order_release);
            continue;
        }
        if (block.end) {
            // The frame reached is the true length. A later play() finds the position at the total
            // and seeks to 0, and the new generation makes this block stale.
            totalFrames_.store(block.startFrame);
            position_.store(block.startFrame);
            playing_.store(false);
            break; // the end block stays, so that a later play() after a seek finds its place
        }
        const int take = std::min(block.frames - blockOffset_, frames - done);
        const float *data = blockData_.data() + size_t(tail % blockCount) * blockFrames * channels_;
        mixFrames(data + size_t(blockOffset_) * channels_, take, mix + size_t(done) * 2, meter);
        done += take;
        blockOffset_ += take;
        position_.store(block.startFrame + blockOffset_);
        if (blockOffset_ >= block.frames) {
            blockOffset_ = 0;
            // This store hands the slot back to the decoder, which may overwrite it, so the block
            // must not be read afterwards.
            blockTail_.store(tail + 1, std::memory_order_release);
        }
    }
    return done;
}

void AudioPlayer::decodeLoop()
{
    using namespace std::chrono_literals;
    std::uint64_t generation = 0;
    std::int64_t frame = 0;
    bool ended = false;
    while (!stopDecoder_.load()) {
        const std::uint64_t wanted = generation_.load();
        if (wanted != generation) {
            generation = wanted;
            // Should another seek come between the two loads, the start is the newer one, and the
            // next pass sees the generation changed and seeks again.
            frame = generationStart_.load();
            decoder_->seek(double(frame) / sampleRate_);
            ended = false;
        }
        const std::uint64_t head = blockHead_.load(std::memory_order_relaxed);
        // Head and tail only grow and are reduced modulo 64 to find a slot, so their difference is
        // the fill, and 64 means full. After the end the thread also sleeps, until a seek changes
        // the generation.
        if (ended || head - blockTail_.load(std::memory_order_acquire) >= std::uint64_t(blockCount)) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        Block &block = blocks_[head % blockCount];
        float *data = blockData_.data() + size_t(head % blockCount) * blockFrames * channels_;
        const int frames = decoder_->read(data, blockFrames);
        block.generation = generation;
        block.startFrame = frame;
        block.frames = frames;
        block.end = frames == 0;
        ended = block.end;
        frame += frames;
        blockHead_.store(head + 1, std::memory_order_release);
    }
}
