#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cmath>
#include <optional>

class VirtualDevices;

// What the indexer learns about one audio or MIDI file.
struct AudioFileMetadata {
    std::optional<qint64> bpm;
    std::optional<QString> key; // spelling, "m" appended for minor; or an embedded key tag as written
    std::optional<double> duration; // seconds

    friend bool operator==(const AudioFileMetadata &, const AudioFileMetadata &) = default;
};

// Reads tempo, key and length of a file from its contents, its name and the names of the
// folders above it. Everything here is synchronous, thread-safe and silent: the indexer calls
// it from several worker threads at once, and a failure only leaves values absent.
namespace AudioMetadataReader {

// The whole rule: contents first, then the display name, then the folder names up to and
// including the root folder, each value on its own. The duration comes from the contents only.
// `virtualDevices`, when given, is asked whether a file lies on a file system the kernel makes up
// (as StoredFile::open takes it): one for many files in a row reads the mount table once.
AudioFileMetadata resolveFileMetadata(const QString &path, const QString &displayName, const QString &rootPath,
                                      VirtualDevices *virtualDevices = nullptr);
// The same with the folder names' tempo and key worked out beforehand (folderNameMetadata of
// the path and root), as a walk does once per folder for all of its files.
AudioFileMetadata resolveFileMetadata(const QString &path, const QString &displayName, const AudioFileMetadata &folderNames);
// The same for the file `name` (its display name, the same as its name on disk) in the folder
// at folderPath, open as the descriptor `folder`: the contents are opened relative to it, which
// spares a lookup of the whole path, and the whole path is made only for the tag readers. The
// folder is one a walk entered, and its listing found a regular file there (StoredFile::openIn).
AudioFileMetadata resolveFileMetadataAt(int folder, const QString &folderPath, const QString &name,
                                        const AudioFileMetadata &folderNames);

// The contents only, by lower-cased extension: "wav" through readWAVChunks; "mp3", "m4a",
// "aac", "aiff" and "flac" through readEmbeddedMetadata; "mid" and "midi" through the MIDI
// reader's first tempo. Anything else, and anything but a regular file stored on a disk (as
// StoredFile::open checks the file it opens), gives nothing.
AudioFileMetadata readAudioMetadata(const QString &path, VirtualDevices *virtualDevices = nullptr);

// Tempo and root note of the "acid" chunk and the length from "fmt " and "data". Reads the
// headers and small chunk bodies only, seeking past everything else.
AudioFileMetadata readWAVChunks(const QString &path);
AudioFileMetadata readWAVChunks(QByteArrayView bytes);
// The same from an open regular file, with positional reads; the descriptor stays open.
AudioFileMetadata readWAVChunksOf(int descriptor);

// Tempo and key tags (ID3 TBPM and TKEY; MP4 "tmpo" and an "initialkey" item; Vorbis comments
// BPM and INITIALKEY) through TagLib, and the length. Raw ".aac" streams, and lengths TagLib
// cannot give, are read through FFmpeg.
AudioFileMetadata readEmbeddedMetadata(const QString &path);
// The same from an open descriptor (left open) of the file at `path`: only a regular file is
// read, through positioned reads; the path names the format and serves FFmpeg's fallback.
AudioFileMetadata readEmbeddedMetadataOf(int descriptor, const QString &path);

// The first tempo of a Standard MIDI File, when it rounds to 40...400. Files larger than
// maxMIDIFileSize are not read.
AudioFileMetadata readMIDITempo(const QString &path);
inline constexpr qint64 maxMIDIFileSize = 16 * 1024 * 1024;

// Tempo and key from a display name (extension included); never a duration.
AudioFileMetadata nameMetadata(QStringView displayName);

// Tempo and key from the names of the folders above filePath, nearest first, up to the root
// folder's own name; a folder above the root never counts.
AudioFileMetadata folderNameMetadata(QStringView filePath, QStringView rootPath);
// The same for the files of the folder folderPath: its own name first, then those above it.
AudioFileMetadata folderNameMetadataOf(QStringView folderPath, QStringView rootPath);
// The same for the files of a subfolder named `name` of a folder below the root (or the root
// itself) whose files get `parent`: what a walk works out once per folder from its parent's.
AudioFileMetadata subfolderNameMetadata(const AudioFileMetadata &parent, QStringView name);

// A tempo read from a file's contents counts only when it is finite and rounds (halves away
// from zero) to 40...400. Checked before any conversion, so no value can overflow.
inline std::optional<qint64> contentBPM(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    if (rounded < 40 || rounded > 400)
        return std::nullopt;
    return qint64(rounded);
}

} // namespace AudioMetadataReader
