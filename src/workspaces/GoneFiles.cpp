/*
 * Finds the gone paths by narrowing in three steps: the per-file values give a list without
 * duplicates, the index and the tracker cut it to paths worth asking about, grouped by folder, and
 * jobs on file threads ask the disk. The waiting thread and the jobs share one Looks, held by
 * shared pointer, with the results under its mutex. The wait ends once each folder is done or its
 * mount has fallen silent. Whatever stays undecided is absent from the result, so its entries are
 * kept.
 */
#include "workspaces/GoneFiles.h"

#include "library/index/IndexTokens.h"
#include "library/store/CacheIndexStore.h"
#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "workspaces/AppBackup.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace GoneFiles {
namespace {

enum class Presence { present, absent, unknown };

// The path itself, links not followed: a dangling link is there. Permission and I/O errors
// cannot tell.
Presence presence(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return Presence::present;
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist below it.
    // Other errors, such as EACCES, must not count as absent, or a passing failure would cost the
    // user the file's entries.
    return errno == ENOENT || errno == ENOTDIR ? Presence::absent : Presence::unknown;
}

// The looks of one find(), shared with their jobs, which may outlive it.
struct Looks {
    struct Folder {
        std::shared_ptr<FileReadWatch> watch;
        bool done = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Folder> folders; // made before the jobs start; `done` under mutex
    QSet<QString> gone;          // under mutex
    // The finder stopped waiting: what is still queued is dropped, what runs stops.
    std::atomic<bool> left = false;
};

// In the folder's lane: the folder first, then each path in it while the finder waits.
void look(const std::shared_ptr<Looks> &looks, size_t index, const QString &folder, const QStringList &paths,
          const std::shared_ptr<FileReadWatch> &watch)
{
    // The watch is told after every lstat that returns, whatever the result, since even an error
    // shows that the mount answers.
    const auto heard = [&](const QString &path) {
        const Presence found = presence(path);
        watch->heard();
        return found;
    };
    if (heard(folder) == Presence::present) {
        for (const QString &path : paths) {
            if (looks->left.load())
                break;
            if (heard(path) == Presence::absent) {
                // Locked only once the disk has answered: a hanging lstat under this mutex would
                // block the finder too.
                const std::lock_guard lock(looks->mutex);
                looks->gone.insert(path);
            }
        }
    }
    {
        // Reached also when the folder is absent or the finder has left; without the mark, the
        // finder would wait on until the watch gave the folder up.
        const std::lock_guard lock(looks->mutex);
        looks->folders[index].done = true;
    }
    looks->changed.notify_all();
}

} // namespace

QStringList namedPaths(const QVariantMap &values)
{
    QSet<QString> seen;
    QStringList paths;
    const auto add = [&](const QString &path) {
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    };
    for (const QString &key : AppBackup::prunedMapKeys()) {
        const QVariant value = values.value(key);
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            add(it.key());
    }
    for (const QString &key : AppBackup::prunedListKeys()) {
        const QVariant value = values.value(key);
        if (value.typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant &item : value.toList()) {
            if (item.typeId() == QMetaType::QString)
                add(item.toString());
        }
    }
    return paths;
}

QHash<QString, QStringList> worthALook(const QStringList &paths, const Held &held)
{
    QHash<QString, QStringList> byFolder;
    QHash<QString, bool> indexed; // the folders asked of the index so far
    for (const QString &path : paths) {
        const QString folder = IndexTokens::deletingLastPathComponent(path).toString();
        // For /a.wav the parent is "/", one character long, so the path is skipped.
        if (folder.size() < 2 || held.missing.contains(folder))
            continue;
        auto known = indexed.find(folder);
        // The answer is remembered per folder, so a thousand files in one folder cost one index
        // query.
        if (known == indexed.end())
            known = indexed.insert(folder, held.index && held.index->holdsFolder(folder));
        if (*known || held.missing.contains(path))
            byFolder[folder].append(path);
    }
    return byFolder;
}

QSet<QString> lookedAt(const QHash<QString, QStringList> &byFolder)
{
    if (byFolder.isEmpty())
        return {};
    const auto looks = std::make_shared<Looks>();
    // Every folder's entry is made before a job may mark its end in it.
    QStringList asked;
    QHash<QString, bool> answering; // by mount, asked once
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const QString mount = FileThreads::mountOf(it.key());
        auto known = answering.find(mount);
        if (known == answering.end())
            known = answering.insert(mount, FileThreads::answers(mount));
        if (!*known)
            continue;
        asked.append(it.key());
        // Grows in step with `asked`, so one index finds both the folder's name and its entry.
        looks->folders.push_back({std::make_shared<FileReadWatch>(mount), false});
    }
    for (size_t index = 0; index < looks->folders.size(); ++index) {
        const QString &folder = asked[qsizetype(index)];
        const std::shared_ptr<FileReadWatch> &watch = looks->folders[index].watch;
        FileThreads::startOn(
            folder, [looks, index, folder, paths = byFolder.value(folder), watch] { look(looks, index, folder, paths, watch); },
            [looks] { return !looks->left.load(); }, {}, [watch](const QString &placed) { watch->placedOn(placed); });
    }
    std::unique_lock lock(looks->mutex);
    for (;;) {
        // Stays -1 when no folder is pending, which ends the loop. Otherwise it becomes the
        // shortest silence left: 300 and 1200 give 300.
        qint64 wait = -1;
        for (const Looks::Folder &folder : looks->folders) {
            if (folder.done || folder.watch->notAnswering())
                continue;
            const qint64 left = folder.watch->silenceLeft();
            wait = wait < 0 ? left : std::min(wait, left);
        }
        if (wait < 0)
            break;
        // A silence of 0 left still sleeps 10 ms, so the loop does not spin, and one of 4000 is
        // checked again after 500. The mutex is released during the sleep, which lets the jobs
        // record their results.
        looks->changed.wait_for(lock, std::chrono::milliseconds(std::clamp<qint64>(wait, 10, 500)));
    }
    // The lock is still held while the set is copied for the return, so a late job cannot change
    // it midway.
    looks->left.store(true);
    return looks->gone;
}

QSet<QString> find(const QVariantMap &values, const Held &held)
{
    return lookedAt(worthALook(namedPaths(values), held));
}

} // namespace GoneFiles
