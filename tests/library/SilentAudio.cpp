/*
 * Encodes mono silence into an audio file with the FFmpeg libraries. Both public functions end in
 * one routine, which opens the encoder and the container, writes the header, feeds silent frames,
 * drains the encoder and writes the trailer, in that order. One caller gives a length in seconds,
 * the other an exact number of samples and a rate. A step that fails returns false and may leave a
 * partial file behind.
 */
#include "SilentAudio.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>

namespace SilentAudio {

namespace {

// Owns the FFmpeg objects, so that an early return frees what was made so far; members not yet set
// are null, which the free functions accept.
struct Encoding {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;

    ~Encoding()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // Freeing the format context does not close its output, so that goes first. pb is
            // still null if the file was never opened.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends one frame (or the end, for nullptr) and writes every packet that comes out.
    bool encode(AVFrame *input, AVStream *stream)
    {
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            // Neither is a failure: the encoder wants more input, or has been drained to its end.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // Writing the header may change the stream's time base. Timestamp 1024 at 1/44100
            // becomes 23 at 1/1000.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }
};

bool writeSilence(const QString &path, const char *formatName, const char *encoderName, int total, int rate,
                  const std::map<std::string, std::string> &metadata,
                  const std::map<std::string, std::string> &muxerOptions)
{
    // This setting holds for the whole process and is not put back.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder)
        return false;
    const QByteArray file = QFile::encodeName(path);
    Encoding e;
    if (avformat_alloc_output_context2(&e.format, nullptr, formatName, file.constData()) < 0)
        return false;
    AVStream *stream = avformat_new_stream(e.format, nullptr);
    e.codec = avcodec_alloc_context3(encoder);
    if (!stream || !e.codec)
        return false;
    e.codec->sample_rate = rate;
    e.codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // One tick is one sample, so a frame's timestamp is simply the number of samples before it.
    e.codec->time_base = {1, rate};
    e.codec->bit_rate = 64000;
    av_channel_layout_default(&e.codec->ch_layout, 1);
    // Such containers keep the codec's setup data in their header; the flag only works if set
    // before the encoder is opened.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.codec, encoder, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, e.codec) < 0)
        return false;
    stream->time_base = e.codec->time_base;
    for (const auto &[key, value] : metadata)
        av_dict_set(&e.format->metadata, key.c_str(), value.c_str(), 0);

    AVDictionary *options = nullptr;
    for (const auto &[key, value] : muxerOptions)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    const bool opened = avio_open(&e.format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0
                        && avformat_write_header(e.format, &options) >= 0;
    // Writing the header leaves the options it did not recognise in the dictionary, so it is freed
    // on success and failure alike.
    av_dict_free(&options);
    if (!opened)
        return false;

    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    // A frame size of 0 means the encoder takes frames of varying length, as PCM does.
    const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
    for (int done = 0; done < total; done += frameSize) {
        av_frame_unref(e.frame);
        // With 2500 samples and frames of 1024, the last one holds 452, or 1024 if the encoder
        // needs full frames.
        e.frame->nb_samples = std::min(frameSize, total - done);
        if (e.codec->frame_size > 0 && !(encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
            e.frame->nb_samples = frameSize; // the last frame is padded with silence
        e.frame->format = e.codec->sample_fmt;
        e.frame->sample_rate = rate;
        if (av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout) < 0 || av_frame_get_buffer(e.frame, 0) < 0)
            return false;
        av_samples_set_silence(e.frame->data, 0, e.frame->nb_samples, 1, e.codec->sample_fmt);
        e.frame->pts = done;
        if (!e.encode(e.frame, stream))
            return false;
    }
    // The null frame drains packets the encoder still holds; they must be written before the
    // trailer.
    return e.encode(nullptr, stream) && av_write_trailer(e.format) >= 0;
}

} // namespace

bool write(const QString &path, const char *formatName, const char *encoderName, double seconds,
           const std::map<std::string, std::string> &metadata, const std::map<std::string, std::string> &muxerOptions)
{
    const int rate = 44100;
    // The fraction of a sample is cut off: 0.5 seconds gives 22050 samples.
    return writeSilence(path, formatName, encoderName, int(seconds * rate), rate, metadata, muxerOptions);
}

bool writeFrames(const QString &path, const char *formatName, const char *encoderName, int frames, int rate,
                 const std::map<std::string, std::string> &muxerOptions)
{
    return writeSilence(path, formatName, encoderName, frames, rate, {}, muxerOptions);
}

} // namespace SilentAudio
