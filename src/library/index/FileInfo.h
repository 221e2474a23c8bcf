#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One indexed audio or MIDI file, handed out by value.
struct FileInfo {
    QUuid id; // stableFileID(path): valid within one run, never stored as identity
    QString path;
    QString name; // display name: the last path component as it is on disk
    std::optional<qint64> bpm;
    std::optional<QString> key; // spelling, "m" appended for minor
    std::optional<double> duration; // seconds, always finite

    QUrl url() const { return QUrl::fromLocalFile(path); }

    // Two records are the same file when their paths are equal.
    friend bool operator==(const FileInfo &a, const FileInfo &b) { return a.path == b.path; }
};

// A folder as the search and the folder listings return it.
struct FolderEntry {
    QString path;
    QString name; // the last path component as it is on disk

    friend bool operator==(const FolderEntry &, const FolderEntry &) = default;
};

// A record for a file the index does not hold: BPM and key from its display name alone.
FileInfo fileInfoFromName(const QString &path, const QString &name);
