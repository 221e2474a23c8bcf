/*
 * Compares the copy last written with the live values and writes the file again until the two
 * agree, a write fails or the cap is met. Each round hands one write to the worker, and its answer
 * starts the next round with the copy just written as the new baseline.
 */
#include "workspaces/EditKeeper.h"

#include "platform/Logging.h"
#include "workspaces/AppBackup.h"
#include "workspaces/SameStoredValue.h"
#include "workspaces/WorkspaceWorker.h"

#include <algorithm>

EditKeeper::EditKeeper(WorkspaceWorker &worker, LiveValues live, Write write)
    : worker_(worker)
    , live_(std::move(live))
    , write_(std::move(write))
{
}

bool EditKeeper::edited(const QVariantMap &saved, const QVariantMap &now)
{
    const QStringList &keys = AppBackup::backedUpKeys();
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&](const QString &key) { return !sameStoredValue(saved.value(key), now.value(key)); });
}

void EditKeeper::keepEditsThen(const QString &path, QVariantMap saved, std::function<void(bool)> then)
{
    keepEdits(path, std::move(saved), std::move(then), 0);
}

void EditKeeper::keepEdits(const QString &path, QVariantMap saved, std::function<void(bool)> then, int written)
{
    QVariantMap now = live_();
    const bool changed = edited(saved, now);
    // Counts only the writes made here, from 0: with a cap of 3, rounds 0, 1 and 2 may write, and
    // the fourth comparison ends the loop with true even if the values differ again.
    if (!changed || written >= maxRounds) {
        if (changed) {
            qCWarning(lcWorkspaces).noquote()
                << QStringLiteral("The settings kept changing while workspace file %1 was saved; it keeps them as "
                                  "written last, after %2 writes")
                       .arg(path)
                       .arg(written);
        }
        worker_.free(std::move(saved), std::move(now));
        return then(true);
    }
    worker_.free(std::move(saved));
    worker_.run([write = write_, path, now] { return write(path, now); },
                [this, path, now, then = std::move(then), written](bool ok) mutable {
                    if (!ok)
                        return then(false);
                    keepEdits(path, std::move(now), std::move(then), written + 1);
                });
}
