#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// What the indexer learns about one audio or MIDI file.
struct AudioFileMetadata {
    std::optional<qint64> bpm;
    std::optional<QString> key; // spelling, "m" appended for minor; or an embedded key tag as written
    std::optional<double> duration; // seconds
};

// Reads tempo, key and length of a file from its contents, its name and the names of the
// folders above it. Synchronous and thread-safe: the indexer calls it from worker threads.
namespace AudioMetadataReader {

// The contents only, dispatched by extension.
AudioFileMetadata readAudioMetadata(const QString &path);
// The whole rule: contents, then the display name, then the folder names up to the root.
AudioFileMetadata resolveFileMetadata(const QString &path, const QString &displayName, const QString &rootPath);

} // namespace AudioMetadataReader
