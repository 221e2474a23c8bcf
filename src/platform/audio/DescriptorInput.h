#pragma once

// How FFmpeg reads a sound file that is already open and checked (StoredFile::open): positioned
// reads on that descriptor alone, so that the file is neither looked up nor opened again, and
// the demuxers of sound files, none of which may open another file. Each read that returns tells
// the clock of the file's mount (FileThreads::heard): a decoder's open takes many reads, and on a
// share that answers slowly each one shows the share answering. Header only: the tag readers use
// it without the audio layer. Any thread; one reader of an input at a time.

#include "platform/FileThreads.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstdint>

#include <unistd.h>

namespace DescriptorInput {

// The single-file sound containers read, by the names of FFmpeg's demuxers: WAV (and RF64),
// Wave64, AIFF, CAF, FLAC, Ogg, MP3, raw AAC (ADTS) and MP4 (M4A). A file is read by what its
// contents are, whatever its extension says (an Ogg or a Wave64 file named ".wav" plays). The probe
// may name any demuxer from the contents: a playlist's or a list of files to join would open the
// files it names, an image is no sound, and a network description reaches out to a server.
inline constexpr char listedContainers[] = "wav,w64,aiff,caf,flac,ogg,mp3,aac,mov";

// FFmpeg reads data as big as its own file reading does.
inline constexpr int bufferBytes = 32768;

// Where the reads of one input stand: the opaque value of its AVIOContext.
struct Position {
    int fd = -1;
    int64_t size = 0;
    int64_t at = 0;
};

inline int read(void *opaque, uint8_t *buffer, int size)
{
    auto *position = static_cast<Position *>(opaque);
    for (;;) {
        const ssize_t n = ::pread(position->fd, buffer, size_t(size), off_t(position->at));
        if (n < 0 && errno == EINTR)
            continue;
        const int error = errno;
        FileThreads::heard();
        if (n < 0)
            return AVERROR(error);
        if (n == 0)
            return AVERROR_EOF;
        position->at += n;
        return int(n);
    }
}

inline int64_t seek(void *opaque, int64_t offset, int whence)
{
    auto *position = static_cast<Position *>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return position->size;
    const int64_t base = whence == SEEK_SET ? 0
        : whence == SEEK_CUR               ? position->at
        : whence == SEEK_END               ? position->size
                                           : -1;
    if (base < 0 || base + offset < 0)
        return AVERROR(EINVAL);
    position->at = base + offset;
    return position->at;
}

// An input over the descriptor, its buffer its own (freed with av_freep(&input->buffer) and then
// avio_context_free); nothing when memory runs out.
inline AVIOContext *make(Position &position)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferBytes));
    if (!buffer)
        return nullptr;
    AVIOContext *input = avio_alloc_context(buffer, bufferBytes, 0, &position, &read, nullptr, &seek);
    if (!input)
        av_free(buffer);
    return input;
}

// What a demuxer is given when it asks to open another file (the entries of a playlist, the
// references of an MP4 file): nothing.
inline int openNothing(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

// Hands the input to the context, which is to read nothing else: call before avformat_open_input,
// with `options` passed to it.
inline void confine(AVFormatContext *context, AVIOContext *input, AVDictionary **options)
{
    context->pb = input;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = openNothing;
    av_dict_set(options, "format_whitelist", listedContainers, 0);
}

} // namespace DescriptorInput
