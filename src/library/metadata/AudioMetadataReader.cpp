#include "library/metadata/AudioMetadataReader.h"

#include "settings/BPMInName.h"
#include "midifile/MIDIFileParser.h"
#include "library/metadata/MusicalKey.h"
#include "platform/StoredFile.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace AudioMetadataReader {

using namespace Qt::StringLiterals;

namespace {

// The text after the last "." of the last path component.
QStringView extensionOf(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash + 1)
        return {};
    return path.sliced(dot + 1);
}

QStringView withoutTrailingSlashes(QStringView path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// "/a/b" → "/a", "/a" and "/" → "/", "a" → "".
QStringView parentPath(QStringView path)
{
    path = withoutTrailingSlashes(path);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return path.first(1);
    return path.first(slash);
}

QStringView lastComponent(QStringView path)
{
    path = withoutTrailingSlashes(path);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path.size() == 1 ? path : path.sliced(slash + 1);
}

std::optional<QString> keyInName(QStringView name, bool allowBareRoot)
{
    if (const auto key = MusicalKey::detect(name, allowBareRoot))
        return key->keyString();
    return std::nullopt;
}

// The whole of the open file, when it is a regular file of at most maxSize bytes.
std::optional<QByteArray> readSmallFile(int fd, qint64 maxSize)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done); // a file that shrank meanwhile is read as far as it goes
    return bytes;
}

AudioFileMetadata midiTempoOf(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return {};
    const auto data = MIDIFileParser::parse(*bytes);
    if (!data || !data->initialBPM)
        return {};
    return {contentBPM(*data->initialBPM), std::nullopt, std::nullopt};
}

enum class ContentKind { None, WAV, MIDI, Tagged };

ContentKind contentKindOf(QStringView path)
{
    const QStringView extension = extensionOf(path);
    const auto is = [extension](QLatin1StringView known) { return extension.compare(known, Qt::CaseInsensitive) == 0; };
    if (is("wav"_L1))
        return ContentKind::WAV;
    if (is("mid"_L1) || is("midi"_L1))
        return ContentKind::MIDI;
    if (is("mp3"_L1) || is("m4a"_L1) || is("aac"_L1) || is("aiff"_L1) || is("flac"_L1))
        return ContentKind::Tagged;
    return ContentKind::None;
}

// Reads the contents of a file (at `path`) through the descriptor StoredFile opened and checked:
// a regular file stored on a disk, whatever the path names by now. A MIDI file is read whole (up
// to its bounded size), a tagged file through its tags, a WAV file by its chunk headers.
AudioFileMetadata readOpened(const StoredFile::Descriptor &file, ContentKind kind, const QString &path)
{
    if (!file.isOpen())
        return {};
    if (kind == ContentKind::MIDI)
        return midiTempoOf(readSmallFile(file.get(), maxMIDIFileSize));
    if (kind == ContentKind::Tagged)
        return readEmbeddedMetadataOf(file.get(), path);
    return readWAVChunksOf(file.get());
}

// Fills what the contents left absent from the display name, then from the folder names, which
// folderNames gives when called.
template <typename FolderNames>
AudioFileMetadata fillFromNames(AudioFileMetadata result, const QString &displayName, FolderNames &&folderNames)
{
    if (!result.bpm || !result.key) {
        const AudioFileMetadata fromName = nameMetadata(displayName);
        if (!result.bpm)
            result.bpm = fromName.bpm;
        if (!result.key)
            result.key = fromName.key;
    }
    if (!result.bpm || !result.key) {
        const AudioFileMetadata &fromFolders = folderNames();
        if (!result.bpm)
            result.bpm = fromFolders.bpm;
        if (!result.key)
            result.key = fromFolders.key;
    }
    return result;
}

AudioFileMetadata contentsAt(int folder, const QString &folderPath, const QString &name);

} // namespace

AudioFileMetadata readMIDITempo(const QString &path)
{
    return readOpened(StoredFile::open(path, nullptr), ContentKind::MIDI, path);
}

AudioFileMetadata readAudioMetadata(const QString &path, VirtualDevices *virtualDevices)
{
    const ContentKind kind = contentKindOf(path);
    if (kind == ContentKind::None)
        return {};
    return readOpened(StoredFile::open(path, nullptr, virtualDevices), kind, path);
}

AudioFileMetadata nameMetadata(QStringView displayName)
{
    return {BPMInName::bpmFromName(displayName), keyInName(displayName, true), std::nullopt};
}

AudioFileMetadata folderNameMetadata(QStringView filePath, QStringView rootPath)
{
    return folderNameMetadataOf(parentPath(filePath), rootPath);
}

AudioFileMetadata folderNameMetadataOf(QStringView folderPath, QStringView rootPath)
{
    AudioFileMetadata found;
    const QStringView stop = parentPath(rootPath);
    QStringView folder = folderPath;
    while (folder.size() >= 2 && folder != stop) {
        const QStringView name = lastComponent(folder);
        if (!found.bpm)
            found.bpm = BPMInName::labelledBPM(name);
        if (!found.key)
            found.key = keyInName(name, false);
        if (found.bpm && found.key)
            break;
        const QStringView parent = parentPath(folder);
        if (parent == folder)
            break;
        folder = parent;
    }
    return found;
}

AudioFileMetadata subfolderNameMetadata(const AudioFileMetadata &parent, QStringView name)
{
    // The nearest name wins, so the subfolder's own name comes before what its parent's files get.
    AudioFileMetadata found;
    found.bpm = BPMInName::labelledBPM(name);
    if (!found.bpm)
        found.bpm = parent.bpm;
    found.key = keyInName(name, false);
    if (!found.key)
        found.key = parent.key;
    return found;
}

AudioFileMetadata resolveFileMetadata(const QString &path, const QString &displayName, const QString &rootPath,
                                      VirtualDevices *virtualDevices)
{
    return fillFromNames(readAudioMetadata(path, virtualDevices), displayName,
                         [&] { return folderNameMetadata(path, rootPath); });
}

AudioFileMetadata resolveFileMetadata(const QString &path, const QString &displayName, const AudioFileMetadata &folderNames)
{
    return fillFromNames(readAudioMetadata(path), displayName, [&]() -> const AudioFileMetadata & { return folderNames; });
}

AudioFileMetadata resolveFileMetadataAt(int folder, const QString &folderPath, const QString &name,
                                        const AudioFileMetadata &folderNames)
{
    return fillFromNames(contentsAt(folder, folderPath, name), name, [&]() -> const AudioFileMetadata & { return folderNames; });
}

namespace {

AudioFileMetadata contentsAt(int folder, const QString &folderPath, const QString &name)
{
    const ContentKind kind = contentKindOf(name);
    if (kind == ContentKind::None)
        return {};
    // Only the tag readers take a path (for its extension, and FFmpeg to open).
    QString path;
    if (kind == ContentKind::Tagged) {
        path.reserve(folderPath.size() + 1 + name.size());
        path.append(folderPath);
        if (!folderPath.endsWith(u'/'))
            path.append(u'/');
        path.append(name);
    }
    // The name as the system spells it: most are short ASCII names, which need no allocation.
    char native[256];
    if (name.size() < qsizetype(sizeof native)) {
        qsizetype i = 0;
        for (; i < name.size() && name[i].unicode() < 0x80; ++i)
            native[i] = char(name[i].unicode());
        if (i == name.size()) {
            native[i] = '\0';
            return readOpened(StoredFile::openIn(folder, native), kind, path);
        }
    }
    return readOpened(StoredFile::openIn(folder, QFile::encodeName(name).constData()), kind, path);
}

} // namespace

} // namespace AudioMetadataReader
