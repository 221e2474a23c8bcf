/*
 * Keeps a counted table of the folders above marked paths. folderEnds cuts a path at each "/" in
 * one pass, hashing as it goes; add and remove walk the cuts from the innermost folder outwards
 * and stop at the first folder whose entry stays. Lookups must hash text exactly as folderEnds
 * does, or they miss.
 */
#include "upkeep/MarkedFolders.h"

#include <QVarLengthArray>

namespace {

constexpr std::uint64_t hashStart = 14695981039346656037ULL; // FNV-1a, 64 bits
constexpr std::uint64_t hashFactor = 1099511628211ULL;

std::uint64_t hashed(std::uint64_t hash, QChar c)
{
    return (hash ^ c.unicode()) * hashFactor;
}

// The length of the text of each folder along the path ("/a/b.wav": "" and "/a", that is 0
// and 2), outermost first, each with its hash.
struct FolderEnd {
    qsizetype length;
    std::uint64_t hash;
};
using FolderEnds = QVarLengthArray<FolderEnd, 32>;

FolderEnds folderEnds(const QString &path)
{
    FolderEnds ends;
    std::uint64_t hash = hashStart;
    const QChar *text = path.constData();
    for (qsizetype i = 0, size = path.size(); i < size; ++i) {
        // Recorded before the "/" is hashed, so the hash covers just the text in front of it.
        if (text[i] == u'/')
            ends.append({i, hash});
        hash = hashed(hash, text[i]);
    }
    return ends;
}

} // namespace

MarkedFolders::MarkedFolders(const QSet<QString> &hiddenPaths, const QSet<QString> &skippedPaths)
{
    for (const QSet<QString> *set : {&hiddenPaths, &skippedPaths}) {
        for (const QString &path : *set)
            add(path);
    }
}

void MarkedFolders::add(const QString &path)
{
    const FolderEnds ends = folderEnds(path);
    // The path's own folder gains one; each folder that appears gives its parent one more.
    for (qsizetype i = ends.size() - 1; i >= 0; --i) {
        const Key key{path.constData(), ends[i].length, ends[i].hash};
        const auto found = folders_.find(key);
        // A folder already in the table is already counted by its parent. With "/a/b.wav" marked,
        // adding "/a/c.wav" raises "/a" from 1 to 2 and leaves "" at 1.
        if (found != folders_.end()) {
            ++found->count;
            return;
        }
        // The key points into the text of path; the copy in Count keeps that text alive, even
        // after this path itself is removed while others hold the folder.
        folders_.insert(key, Count{path, 1});
    }
}

void MarkedFolders::remove(const QString &path)
{
    const FolderEnds ends = folderEnds(path);
    for (qsizetype i = ends.size() - 1; i >= 0; --i) {
        const auto found = folders_.find(Key{path.constData(), ends[i].length, ends[i].hash});
        // Only a folder whose count falls to zero goes, and then its parent loses one in the next
        // round.
        if (found == folders_.end() || --found->count > 0)
            return;
        folders_.erase(found);
    }
}

bool MarkedFolders::holdsMarkedPath(QStringView folderPath) const
{
    if (folders_.isEmpty())
        return false;
    if (folderPath.endsWith(u'/'))
        folderPath.chop(1);
    std::uint64_t hash = hashStart;
    for (const QChar c : folderPath)
        hash = hashed(hash, c);
    return folders_.contains(Key{folderPath.data(), folderPath.size(), hash});
}

bool MarkedFolders::operator==(const MarkedFolders &other) const
{
    // With equal sizes, finding each entry of one table in the other is enough.
    if (folders_.size() != other.folders_.size())
        return false;
    for (auto it = folders_.cbegin(); it != folders_.cend(); ++it) {
        const auto found = other.folders_.constFind(it.key());
        if (found == other.folders_.cend() || found->count != it->count)
            return false;
    }
    return true;
}
