#pragma once

#include "library/metadata/AudioFileTypes.h"
#include "library/checks/DirectorySnapshot.h"
#include "library/scan/DiskProbe.h"
#include "platform/MountTable.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <ostream>

// A sample tree on disk and what an index of it would hold, for comparing the two after the
// tree changed:
//
//   Samples/top.wav        Samples/Kicks/k1.wav, k2.wav     Samples/Bin/
//   Samples/Snares/s1.wav  Samples/Loops/Deep/l1.wav
struct LibraryTree {
    TempDir dir;
    QString root = dir.makeDir("Samples");
    QList<DirectorySnapshot> snapshots;
    QStringList filePaths;

    LibraryTree()
    {
        for (const char *file : {"top.wav", "Kicks/k1.wav", "Kicks/k2.wav", "Snares/s1.wav", "Loops/Deep/l1.wav"})
            dir.writeFile(QStringLiteral("Samples/") + file);
        dir.makeDir("Samples/Bin");
        index();
        // File systems stamp times from a coarse clock: changes made at once could keep the
        // folders' modification times, and the quick refresh would rightly pass them by.
        QThread::msleep(25);
    }

    QString path(const QString &relative) const { return root + u'/' + relative; }

    // Snapshots and file paths of the tree as it stands, as the indexer would record them.
    void index()
    {
        snapshots.clear();
        filePaths.clear();
        indexFolder(root);
    }

    void remove(const QString &relative) const
    {
        const QString target = path(relative);
        if (QFileInfo(target).isDir())
            QDir(target).removeRecursively();
        else
            QFile::remove(target);
    }
    void rename(const QString &from, const QString &to) const { QDir().rename(path(from), path(to)); }

    // The snapshot of a folder of the tree; of the root for an empty path.
    DirectorySnapshot *snapshot(const QString &relative)
    {
        const QString wanted = relative.isEmpty() ? root : path(relative);
        for (DirectorySnapshot &snapshot : snapshots) {
            if (snapshot.path == wanted)
                return &snapshot;
        }
        return nullptr;
    }

private:
    void indexFolder(const QString &folder)
    {
        const auto stamp = DiskProbe::folderStamp(folder);
        DirectorySnapshot snapshot;
        snapshot.path = folder;
        snapshot.contentModified = stamp->contentModified;
        snapshot.inode = quint64(stamp->inode);
        snapshot.device = quint64(stamp->device);
        const auto entries = DiskProbe::list(folder);
        for (const DiskProbe::Entry &entry : *entries) {
            const QString entryPath = folder + u'/' + entry.name;
            // What leads to another mount (a share answering as it is indexed) is looked at there.
            const std::optional<DiskProbe::Kind> kind =
                entry.elsewhere.isEmpty() ? entry.kind : DirectoryListing::examineElsewhere(entryPath).kind;
            if (kind == DiskProbe::Kind::Folder) {
                snapshot.subdirectoryPaths.insert(entryPath);
                indexFolder(entryPath);
            } else if (AudioFileTypes::isIndexedName(entry.name)) {
                snapshot.filePaths.insert(entryPath);
                filePaths.append(entryPath);
            }
        }
        snapshots.append(snapshot);
    }
};

// Puts a mount table in place for the life of the object.
struct InjectedMounts {
    explicit InjectedMounts(QStringList mountPoints) { MountTable::setOverrideForTesting(MountTable(mountPoints)); }
    ~InjectedMounts() { MountTable::setOverrideForTesting(std::nullopt); }
};

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

template <typename Set>
QStringList sorted(const Set &set)
{
    return sorted(QStringList(set.cbegin(), set.cend()));
}
