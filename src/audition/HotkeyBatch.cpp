/*
 * Builds the slot choices for assigning one or several files to hotkeys, and carries out the
 * chosen one through HotkeyManager.
 */
#include "audition/HotkeyBatch.h"

#include "audition/HotkeyManager.h"

#include <algorithm>

namespace HotkeyBatch {

QList<Entry> entries(const HotkeyManager &hotkeys, qsizetype fileCount)
{
    constexpr int slotTotal = HotkeyBanks::slotCount;
    QList<Entry> made;
    if (fileCount < 2) {
        for (int slot = 0; slot < slotTotal; ++slot)
            made.append({slot, hotkeys.menuLabel(slot)});
        return made;
    }
    // Three files give runs of three starting at slots 0 to 6, seven entries; twelve files give
    // the single entry "1-9".
    const int run = int(std::min<qsizetype>(fileCount, slotTotal));
    for (int start = 0; start + run <= slotTotal; ++start)
        made.append({start, HotkeyBanks::slotLabel(start) + QLatin1Char('-') + HotkeyBanks::slotLabel(start + run - 1)});
    return made;
}

void assign(HotkeyManager &hotkeys, const QStringList &paths, int start)
{
    if (!HotkeyBanks::isValidSlot(start))
        return;
    // Files past the last slot are left out: four files from slot 7 fill slots 7 and 8.
    for (qsizetype i = 0; i < paths.size() && start + i < HotkeyBanks::slotCount; ++i)
        hotkeys.assign(paths[i], start + int(i));
}

} // namespace HotkeyBatch
