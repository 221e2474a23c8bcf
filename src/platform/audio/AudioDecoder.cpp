#include "platform/audio/AudioDecoder.h"

#include "platform/FileThreads.h"
#include "platform/audio/DescriptorInput.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

// Bytes read to check the samples of a plain sample file before it plays: about a packet.
// FFmpeg otherwise reads up to 32 packets of a 16-bit WAV and runs every format's probe over
// them, looking for compressed audio labelled as samples; that took milliseconds before the
// first sound. One packet still finds such audio (a few of its frames fit in it).
constexpr int64_t plainSampleProbeBytes = 4096;

// Every stream holds audio samples of a fixed size (PCM): the header has told all there is.
bool holdsOnlyPlainSamples(const AVFormatContext *format)
{
    if (format->nb_streams == 0)
        return false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *parameters = format->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO || av_get_exact_bits_per_sample(parameters->codec_id) <= 0)
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QString &path, int outputRate, QString *error)
{
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder);
    // Every reason names the file: it is printed on its own.
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return nullptr;
    };
    // FFmpeg's open would wait for what a FIFO or a device never sends, and the quit for it; and
    // the file read must be the file checked.
    decoder->file_ = StoredFile::open(path, error);
    FileThreads::heard(); // found and opened, or refused: the file's mount answered
    if (!decoder->file_.isOpen())
        return nullptr;
    struct stat status {};
    if (::fstat(decoder->file_.get(), &status) != 0)
        return fail(qt_error_string(errno));
    decoder->position_.reset(new DescriptorInput::Position{decoder->file_.get(), int64_t(status.st_size)});
    av_log_set_level(AV_LOG_QUIET);

    decoder->input_ = DescriptorInput::make(*decoder->position_);
    if (!decoder->input_)
        return fail(describe(AVERROR(ENOMEM)));
    // The name only helps the probe choose by the extension; nothing is opened by it.
    const QByteArray name = QFile::encodeName(path);
    const AVInputFormat *container = nullptr;
    int result = av_probe_input_buffer2(decoder->input_, &container, name.constData(), nullptr, 0, 0);
    if (result < 0)
        return fail(describe(result));
    if (av_match_list(container->name, DescriptorInput::listedContainers, ',') <= 0)
        return fail(QStringLiteral("its contents read as %1, not as a sound file").arg(QString::fromUtf8(container->name)));
    decoder->format_ = avformat_alloc_context();
    if (!decoder->format_)
        return fail(describe(AVERROR(ENOMEM)));
    AVDictionary *options = nullptr;
    DescriptorInput::confine(decoder->format_, decoder->input_, &options);
    // On failure the context is freed.
    result = avformat_open_input(&decoder->format_, name.constData(), container, &options);
    av_dict_free(&options);
    if (result < 0)
        return fail(describe(result));
    if (holdsOnlyPlainSamples(decoder->format_))
        decoder->format_->probesize = plainSampleProbeBytes;
    result = avformat_find_stream_info(decoder->format_, nullptr);
    if (result < 0)
        return fail(describe(result));
    const AVCodec *codec = nullptr;
    decoder->streamIndex_ = av_find_best_stream(decoder->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (decoder->streamIndex_ < 0 || !codec)
        return fail(QStringLiteral("it holds no playable audio"));
    AVStream *stream = decoder->format_->streams[decoder->streamIndex_];
    decoder->codec_ = avcodec_alloc_context3(codec);
    if (!decoder->codec_)
        return fail(describe(AVERROR(ENOMEM)));
    avcodec_parameters_to_context(decoder->codec_, stream->codecpar);
    result = avcodec_open2(decoder->codec_, codec, nullptr);
    if (result < 0)
        return fail(describe(result));

    AVChannelLayout in{};
    if (decoder->codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder->codec_->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(decoder->codec_->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&in, &decoder->codec_->ch_layout);
    decoder->outChannels_ = in.nb_channels == 1 ? 1 : 2;
    decoder->outRate_ = outputRate > 0 ? outputRate : decoder->codec_->sample_rate;
    AVChannelLayout out{};
    av_channel_layout_default(&out, decoder->outChannels_);
    result = swr_alloc_set_opts2(&decoder->resampler_, &out, AV_SAMPLE_FMT_FLT, decoder->outRate_, &in,
                                 decoder->codec_->sample_fmt, decoder->codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (result < 0 || (result = swr_init(decoder->resampler_)) < 0)
        return fail(describe(result));

    decoder->timeBase_ = av_q2d(stream->time_base);
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        decoder->duration_ = double(stream->duration) * decoder->timeBase_;
    else if (decoder->format_->duration != AV_NOPTS_VALUE && decoder->format_->duration > 0)
        decoder->duration_ = double(decoder->format_->duration) / AV_TIME_BASE;
    decoder->packet_ = av_packet_alloc();
    decoder->frame_ = av_frame_alloc();
    if (!decoder->packet_ || !decoder->frame_)
        return fail(describe(AVERROR(ENOMEM)));
    return decoder;
}

AudioDecoder::~AudioDecoder()
{
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    swr_free(&resampler_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    // FFmpeg may have replaced the buffer it was given.
    if (input_)
        av_freep(&input_->buffer);
    avio_context_free(&input_);
}

void AudioDecoder::appendConverted(const uint8_t *const *input, int inputSamples, int64_t skipFrames)
{
    const int capacity = swr_get_out_samples(resampler_, inputSamples);
    if (capacity <= 0)
        return;
    convertBuffer_.resize(size_t(capacity) * outChannels_);
    uint8_t *out = reinterpret_cast<uint8_t *>(convertBuffer_.data());
    const int made = swr_convert(resampler_, &out, capacity, const_cast<const uint8_t **>(input), inputSamples);
    if (made <= 0)
        return;
    const int64_t skip = std::clamp<int64_t>(skipFrames, 0, made);
    // Keep what has not been read yet, then add the new frames.
    if (pendingOffset_ > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(pendingOffset_));
        pendingOffset_ = 0;
    }
    pending_.insert(pending_.end(), convertBuffer_.begin() + std::ptrdiff_t(skip * outChannels_),
                    convertBuffer_.begin() + std::ptrdiff_t(made) * outChannels_);
}

bool AudioDecoder::decodeMore()
{
    while (true) {
        int result = avcodec_receive_frame(codec_, frame_);
        if (result == 0) {
            int64_t skip = 0;
            if (skipUntil_ >= 0) {
                const int64_t pts = frame_->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE) {
                    const double start = double(pts) * timeBase_;
                    skip = int64_t(std::llround((skipUntil_ - start) * outRate_));
                }
                skipUntil_ = -1;
            }
            appendConverted(frame_->extended_data, frame_->nb_samples, skip);
            av_frame_unref(frame_);
            return true;
        }
        if (result == AVERROR_EOF) {
            if (!flushed_) {
                flushed_ = true;
                appendConverted(nullptr, 0, 0); // what the resampler still holds
                return pending_.size() > pendingOffset_;
            }
            return false;
        }
        if (result != AVERROR(EAGAIN))
            return false;
        if (inputEnded_) {
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        result = av_read_frame(format_, packet_);
        if (result < 0) {
            inputEnded_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == streamIndex_)
            avcodec_send_packet(codec_, packet_); // a damaged packet is skipped
        av_packet_unref(packet_);
    }
}

int AudioDecoder::read(float *out, int maxFrames)
{
    int written = 0;
    while (written < maxFrames) {
        const size_t available = (pending_.size() - pendingOffset_) / size_t(outChannels_);
        if (available == 0) {
            pending_.clear();
            pendingOffset_ = 0;
            if (!decodeMore())
                break;
            continue;
        }
        const int take = int(std::min<size_t>(available, size_t(maxFrames - written)));
        std::memcpy(out + size_t(written) * outChannels_, pending_.data() + pendingOffset_,
                    sizeof(float) * size_t(take) * outChannels_);
        pendingOffset_ += size_t(take) * outChannels_;
        written += take;
    }
    return written;
}

bool AudioDecoder::seek(double seconds)
{
    seconds = std::max(seconds, 0.0);
    const int64_t target = timeBase_ > 0 ? int64_t(seconds / timeBase_) : 0;
    if (av_seek_frame(format_, streamIndex_, target, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame(format_, streamIndex_, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(codec_);
    swr_close(resampler_);
    swr_init(resampler_);
    pending_.clear();
    pendingOffset_ = 0;
    inputEnded_ = false;
    flushed_ = false;
    skipUntil_ = seconds;
    return true;
}
