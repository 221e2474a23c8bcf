#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>

// The folders that hold a marked (hidden or skipped) path somewhere below them: a folder holds
// one exactly when some marked path begins with the folder's path followed by "/". Kept beside
// the marked sets and changed path by path as they change, so that a question costs one lookup
// however many paths are marked.
//
// Each folder is counted once for every marked path whose own folder it is and once for every
// counted folder directly inside it, so adding or removing a path touches only the folders that
// appear or go with it. A folder's name is not copied: it is the start of the marked path that
// brought it, whose text it shares.
//
// A plain value whose copies share their data until one changes (as Qt's containers do); not
// locked, so a copy is used by one thread at a time. Nothing it tells depends on the order in
// which its table happens to hold the folders.
class MarkedFolders {
public:
    MarkedFolders() = default;
    // The folders of every path of both sets; a path in both counts twice.
    MarkedFolders(const QSet<QString> &hiddenPaths, const QSet<QString> &skippedPaths);

    // A path was marked (in one set; a path in two sets is added twice).
    void add(const QString &path);
    // A marked path left a set; only a path added before (and not removed since) may leave.
    void remove(const QString &path);

    // Some marked path lies strictly below the folder ("/a" and "/a/" are the same folder; a
    // path "/a/" marks the folder "/a" itself).
    bool holdsMarkedPath(QStringView folderPath) const;

    // How many folders hold a marked path.
    qsizetype size() const { return folders_.size(); }
    // The same folders with the same counts.
    bool operator==(const MarkedFolders &other) const;

private:
    // A folder's path without its final "/" ("" for the root), and a hash of that text which
    // does not depend on the processor, found a folder at a time along a path.
    struct Key {
        const QChar *text = nullptr;
        qsizetype length = 0;
        std::uint64_t hash = 0;
        bool operator==(const Key &other) const { return hash == other.hash && view() == other.view(); }
        QStringView view() const { return QStringView(text, length); }
    };
    friend size_t qHash(const Key &key, size_t seed) { return size_t(key.hash) ^ seed; }
    struct Count {
        QString owner; // holds the text the key points into
        qsizetype count = 0;
    };

    QHash<Key, Count> folders_;
};
