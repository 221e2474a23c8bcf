// The tag part of AudioMetadataReader: tempo and key tags of MP3, MP4/M4A, FLAC and AIFF files
// through TagLib, raw AAC streams and missing lengths through FFmpeg.
#include "library/metadata/AudioMetadataReader.h"

#include "platform/StoredFile.h"
#include "platform/audio/DescriptorInput.h"

#include <QFile>

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tiostream.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AudioMetadataReader {

namespace {

class SilentDebugListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String &) override {}
};

// Both libraries print about damaged files by default; indexing a library must print nothing
// per file. Done once, before the first file is opened.
void silenceLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static SilentDebugListener listener;
        TagLib::setDebugListener(&listener);
        av_log_set_level(AV_LOG_QUIET);
    });
}

// The whole text as a finite number in C notation (sign, decimal or hexadecimal digits,
// exponent), without surrounding white space.
std::optional<double> parseNumber(const std::string &text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Collects the first usable tempo and key among the tags, in the order they are offered.
class TagScan {
public:
    explicit TagScan(AudioFileMetadata &result) : result_(result) {}

    bool done() const { return result_.bpm && result_.key; }

    void offerBPMText(const std::string &text)
    {
        if (result_.bpm)
            return;
        if (const auto value = parseNumber(text))
            result_.bpm = contentBPM(*value);
    }

    void offerBPMNumber(qint64 value)
    {
        if (!result_.bpm)
            result_.bpm = contentBPM(double(value));
    }

    // Kept as written, without white space (but line breaks) at either end.
    void offerKeyText(const QString &text)
    {
        if (result_.key)
            return;
        auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && isBlank(text[begin]))
            ++begin;
        while (end > begin && isBlank(text[end - 1]))
            --end;
        if (end > begin)
            result_.key = text.sliced(begin, end - begin);
    }

private:
    AudioFileMetadata &result_;
};

QString toQString(const TagLib::String &text)
{
    return QString::fromStdString(text.to8Bit(true));
}

// Tag and field names that hold a key: ID3 "TKEY", and any name ending in "initialkey" (the MP4
// item "----:com.apple.iTunes:initialkey", the Vorbis comment INITIALKEY).
bool isKeyName(const QString &name)
{
    return name.compare(u"TKEY", Qt::CaseInsensitive) == 0 || name.endsWith(u"initialkey", Qt::CaseInsensitive);
}

// Names that hold a tempo: ID3 "TBPM", MP4 "tmpo", Vorbis comments BPM and TBPM.
bool isBPMName(const QString &name)
{
    return name.compare(u"BPM", Qt::CaseInsensitive) == 0 || name.compare(u"TBPM", Qt::CaseInsensitive) == 0
           || name.compare(u"tmpo", Qt::CaseInsensitive) == 0;
}

void scanID3v2(const TagLib::ID3v2::Tag &tag, TagScan &scan)
{
    for (const auto *frame : tag.frameList("TBPM"))
        scan.offerBPMText(frame->toString().to8Bit(true));
    for (const auto *frame : tag.frameList("TKEY"))
        scan.offerKeyText(toQString(frame->toString()));
}

void scanMP4(const TagLib::MP4::Tag &tag, TagScan &scan)
{
    for (const auto &[name, item] : tag.itemMap()) {
        if (name == "tmpo") {
            scan.offerBPMNumber(item.toInt());
        } else if (isKeyName(toQString(name))) {
            for (const auto &text : item.toStringList())
                scan.offerKeyText(toQString(text));
        }
    }
}

void scanXiph(const TagLib::Ogg::XiphComment &comment, TagScan &scan)
{
    for (const auto &[field, values] : comment.fieldListMap()) {
        const QString name = toQString(field);
        for (const auto &value : values) {
            if (isBPMName(name))
                scan.offerBPMText(value.to8Bit(true));
            else if (isKeyName(name))
                scan.offerKeyText(toQString(value));
        }
    }
}

// What TagLib reads a file through: positioned reads on a descriptor the caller opened (and
// closes), read-only. TagLib's own stream opens the path again, for writing first, and seeks
// before each read. Its many small reads (atom and frame headers) are served from a window of
// the file read at once; a small file is read whole by the first of them.
class DescriptorStream : public TagLib::IOStream {
public:
    DescriptorStream(int fd, long size, QByteArray name)
        : fd_(fd)
        , size_(size)
        , name_(std::move(name))
    {
    }

    TagLib::FileName name() const override { return name_.constData(); }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        // Never more than the file holds, whatever length a damaged header asks for.
        const long wanted = position_ < size_ ? long(std::min<unsigned long>(length, (unsigned long)(size_ - position_))) : 0;
        if (wanted == 0)
            return {};
        if (wanted <= long(sizeof window_)
            && (position_ < windowStart_ || position_ + wanted > windowStart_ + windowLength_)) {
            windowStart_ = position_;
            windowLength_ = readAt(window_, long(sizeof window_), position_);
        }
        if (position_ >= windowStart_ && position_ + wanted <= windowStart_ + windowLength_) {
            TagLib::ByteVector bytes(window_ + (position_ - windowStart_), static_cast<unsigned int>(wanted));
            position_ += wanted;
            return bytes;
        }
        // Larger than the window, or the file ended early.
        TagLib::ByteVector bytes(static_cast<unsigned int>(wanted));
        const long done = readAt(bytes.data(), wanted, position_);
        bytes.resize(static_cast<unsigned int>(done));
        position_ += done;
        return bytes;
    }

    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }

    void seek(long offset, Position from) override
    {
        const long base = from == Beginning ? 0 : from == Current ? position_ : size_;
        if (base + offset >= 0)
            position_ = base + offset;
    }

    long tell() const override { return position_; }
    long length() override { return size_; }
    void truncate(long) override {}

private:
    // Up to `length` bytes at `offset`; fewer at the end of the file or on an error.
    long readAt(char *out, long length, long offset) const
    {
        long done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, out + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += long(n);
        }
        return done;
    }

    int fd_;
    long size_;
    QByteArray name_;
    long position_ = 0;
    char window_[4096];
    long windowStart_ = 0;
    long windowLength_ = 0;
};

// A length counted in sample frames, in seconds; nothing when either count is unknown.
std::optional<double> framesOverRate(unsigned long long frames, int rate)
{
    if (frames == 0 || rate <= 0)
        return std::nullopt;
    return double(frames) / double(rate);
}

// The audio stream's own length in its own time base (for most formats one tick per sample
// frame), where the container tells it.
std::optional<double> audioStreamLength(const AVFormatContext *context)
{
    const int index = av_find_best_stream(const_cast<AVFormatContext *>(context), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::nullopt;
    const AVStream *stream = context->streams[index];
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 || stream->time_base.num <= 0
        || stream->time_base.den <= 0)
        return std::nullopt;
    return double(stream->duration) * stream->time_base.num / stream->time_base.den;
}

// The demuxer of MP4 files, found once.
const AVInputFormat *mp4Demuxer()
{
    static const AVInputFormat *const format = av_find_input_format("mov");
    return format;
}

// Whether FFmpeg's probe would name its MP4 demuxer for the file at once, and nothing else: the
// probe tries every demuxer on the first 2 KiB, where the MP4 demuxer is sure of a first atom
// that is a file type (of any brand but an image's), unless an MPEG program stream is packed in
// the movie. Telling FFmpeg the demuxer spares that probe where its answer is known.
bool startsAsMP4(int fd)
{
    char head[2048];
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    if (n < 16)
        return false;
    const auto bigEndian32 = [&](int at) {
        return quint32(quint8(head[at])) << 24 | quint32(quint8(head[at + 1])) << 16 | quint32(quint8(head[at + 2])) << 8
               | quint32(quint8(head[at + 3]));
    };
    // An atom's size: 1 means a 64-bit size follows the type, 0 the rest of the file.
    const quint32 size = bigEndian32(0);
    const quint64 largeSize = quint64(bigEndian32(8)) << 32 | bigEndian32(12);
    const bool sized = size >= 8 || size == 0 || (size == 1 && largeSize >= 16 && largeSize <= quint64(INT64_MAX));
    if (!sized || std::memcmp(head + 4, "ftyp", 4) != 0 || std::memcmp(head + 8, "jp2 ", 4) == 0
        || std::memcmp(head + 8, "jxl ", 4) == 0)
        return false;
    static constexpr char packedProgramStream[] = "mhlrMPEG";
    return std::search(head, head + n, packedProgramStream, packedProgramStream + 8) == head + n;
}

AudioFileMetadata readOpenedWithFFmpeg(AVFormatContext *context);

// Tags and length through FFmpeg, of the file of `size` bytes open as the descriptor `fd` (left
// open), read through it alone. The demuxer is `format` when given, else the one of the listed
// containers the contents show (the path's extension helps to choose): a file whose contents
// read as anything else (a playlist, a list of files to join) is not read. The length is the
// audio stream's, else the container's (whole microseconds).
AudioFileMetadata readWithFFmpeg(int fd, int64_t size, const QString &path, const AVInputFormat *format = nullptr)
{
    // Read through the descriptor TagLib read the file through.
    DescriptorInput::Position position{fd, size};
    AVIOContext *io = DescriptorInput::make(position);
    if (!io)
        return {};
    AVFormatContext *context = avformat_alloc_context();
    AudioFileMetadata result;
    if (context) {
        AVDictionary *options = nullptr;
        DescriptorInput::confine(context, io, &options);
        // The name only helps the probe; nothing is opened by it.
        const QByteArray name = QFile::encodeName(path);
        // On failure the context is freed.
        if (avformat_open_input(&context, name.constData(), format, &options) >= 0)
            result = readOpenedWithFFmpeg(context);
        av_dict_free(&options);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return result;
}

// The same for an MP4 file, sparing the probe where its answer is known.
AudioFileMetadata readMP4WithFFmpeg(int fd, int64_t size, const QString &path)
{
    const AVInputFormat *format = mp4Demuxer();
    return readWithFFmpeg(fd, size, path, format && startsAsMP4(fd) ? format : nullptr);
}

// Reads what readWithFFmpeg gives from an opened input, and closes it.
AudioFileMetadata readOpenedWithFFmpeg(AVFormatContext *context)
{

    AudioFileMetadata result;
    const auto containerKnowsLength = [context] { return context->duration != AV_NOPTS_VALUE && context->duration > 0; };
    result.duration = audioStreamLength(context);
    if (!result.duration && !containerKnowsLength()) {
        avformat_find_stream_info(context, nullptr);
        result.duration = audioStreamLength(context);
    }
    if (!result.duration && containerKnowsLength())
        result.duration = double(context->duration) / AV_TIME_BASE;

    TagScan scan(result);
    const AVDictionaryEntry *entry = nullptr;
    while (!scan.done() && (entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const QString name = QString::fromUtf8(entry->key);
        if (isBPMName(name))
            scan.offerBPMText(entry->value);
        else if (isKeyName(name))
            scan.offerKeyText(QString::fromUtf8(entry->value));
    }
    avformat_close_input(&context);
    return result;
}

} // namespace

AudioFileMetadata readEmbeddedMetadata(const QString &path)
{
    const StoredFile::Descriptor file = StoredFile::open(path, nullptr);
    return file.isOpen() ? readEmbeddedMetadataOf(file.get(), path) : AudioFileMetadata{};
}

AudioFileMetadata readEmbeddedMetadataOf(int descriptor, const QString &path)
{
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    silenceLibraries();
    const auto size = int64_t(info.st_size);
    if (path.endsWith(u".aac", Qt::CaseInsensitive))
        return readWithFFmpeg(descriptor, size, path);

    // TagLib picks the reader by the name's extension, then by the contents.
    DescriptorStream stream(descriptor, long(info.st_size), QFile::encodeName(path));
    const TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return readWithFFmpeg(descriptor, size, path);

    AudioFileMetadata result;
    TagScan scan(result);
    TagLib::File *file = ref.file();
    // Where the format counts its sample frames, the length is those over the sample rate, as
    // for WAV; TagLib's own length is in whole milliseconds.
    std::optional<double> length;
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        if (mpeg->hasID3v2Tag())
            scanID3v2(*mpeg->ID3v2Tag(), scan);
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        if (mp4->hasMP4Tag())
            scanMP4(*mp4->tag(), scan);
        // The audio track's length in its own time scale, as FFmpeg reads it with the edit list.
        length = readMP4WithFFmpeg(descriptor, size, path).duration;
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        if (flac->hasXiphComment())
            scanXiph(*flac->xiphComment(), scan);
        if (flac->hasID3v2Tag())
            scanID3v2(*flac->ID3v2Tag(), scan);
        if (const auto *properties = flac->audioProperties())
            length = framesOverRate(properties->sampleFrames(), properties->sampleRate());
    } else if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file)) {
        if (aiff->hasID3v2Tag())
            scanID3v2(*aiff->tag(), scan);
        if (const auto *properties = aiff->audioProperties())
            length = framesOverRate(properties->sampleFrames(), properties->sampleRate());
    }

    if (length)
        result.duration = length;
    else if (const auto *properties = ref.audioProperties(); properties && properties->lengthInMilliseconds() > 0)
        result.duration = properties->lengthInMilliseconds() / 1000.0;
    else
        result.duration = readWithFFmpeg(descriptor, size, path).duration;
    return result;
}

} // namespace AudioMetadataReader
