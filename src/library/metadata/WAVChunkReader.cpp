// The RIFF/WAVE part of AudioMetadataReader: walks the chunk headers with positional reads,
// taking tempo and root note from "acid" and the length from "fmt " and "data".
#include "library/metadata/AudioMetadataReader.h"

#include "platform/StoredFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace AudioMetadataReader {

namespace {

constexpr int maxChunkHeaders = 128;
constexpr std::array<const char *, 12> noteNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

quint32 littleEndian32(const char *p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 | quint32(quint8(p[3])) << 24;
}

quint16 littleEndian16(const char *p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

// readAt(offset, buffer, size) reads up to size bytes at offset and returns how many came back
// (fewer at the end of the data, -1 on an error).
template <typename ReadAt>
AudioFileMetadata readChunks(ReadAt &&readAt)
{
    char header[12];
    if (readAt(0, header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return {};

    AudioFileMetadata result;
    quint32 byteRate = 0;
    quint32 dataSize = 0;
    bool acidTaken = false;
    qint64 chunkStart = 12;
    for (int i = 0; i < maxChunkHeaders; ++i) {
        char chunkHeader[8];
        if (readAt(chunkStart, chunkHeader, 8) != 8)
            break;
        const char *id = chunkHeader;
        const quint32 size = littleEndian32(chunkHeader + 4);
        const qint64 body = chunkStart + 8;

        char acid[24];
        char format[16];
        if (!acidTaken && std::memcmp(id, "acid", 4) == 0 && size >= 24 && readAt(body, acid, 24) == 24) {
            const quint32 flags = littleEndian32(acid);
            const quint16 rootNote = littleEndian16(acid + 4);
            const float tempo = std::bit_cast<float>(littleEndian32(acid + 20));
            result.bpm = contentBPM(tempo);
            if ((flags & 2) != 0 && rootNote <= 127)
                result.key = QString::fromLatin1(noteNames[rootNote % 12]);
            acidTaken = true;
        } else if (byteRate == 0 && std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
            if (readAt(body, format, 16) == 16)
                byteRate = littleEndian32(format + 8);
        } else if (dataSize == 0 && std::memcmp(id, "data", 4) == 0) {
            dataSize = size;
        }
        // Without an "acid" chunk every chunk is walked, up to the limit.
        if (acidTaken && byteRate != 0 && dataSize != 0)
            break;
        chunkStart = body + size + (size & 1);
    }

    if (byteRate != 0 && dataSize != 0)
        result.duration = double(dataSize) / double(byteRate);
    return result;
}

} // namespace

AudioFileMetadata readWAVChunks(QByteArrayView bytes)
{
    return readChunks([bytes](qint64 offset, char *out, qint64 size) -> qint64 {
        if (offset >= bytes.size())
            return 0;
        const qint64 n = std::min(size, bytes.size() - offset);
        std::memcpy(out, bytes.data() + offset, size_t(n));
        return n;
    });
}

AudioFileMetadata readWAVChunks(const QString &path)
{
    const StoredFile::Descriptor file = StoredFile::open(path, nullptr);
    return file.isOpen() ? readWAVChunksOf(file.get()) : AudioFileMetadata{};
}

AudioFileMetadata readWAVChunksOf(int fd)
{
    // The chunk headers of most files lie in their first few kilobytes: one read serves them,
    // and only chunks beyond it cost a read of their own.
    char head[4096];
    qint64 headSize = -1;
    return readChunks([fd, &head, &headSize](qint64 offset, char *out, qint64 size) -> qint64 {
        if (headSize < 0) {
            do
                headSize = ::pread(fd, head, sizeof head, 0);
            while (headSize < 0 && errno == EINTR);
        }
        if (headSize >= 0 && (offset + size <= headSize || headSize < qint64(sizeof head))) {
            // Within the first read, or past the end of a file shorter than it.
            const qint64 n = std::clamp<qint64>(headSize - offset, 0, size);
            std::memcpy(out, head + std::min(offset, headSize), size_t(n));
            return n;
        }
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, out + done, size_t(size - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += n;
        }
        return done;
    });
}

} // namespace AudioMetadataReader
