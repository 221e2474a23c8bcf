#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class HotkeyManager;

// The entries of the "Assign hotkey" menu for a list of files: for one file (or none) the nine
// slots by their menu labels; for n files, one entry per run of min(n, 9) slots that fits
// ("1-3", "2-4", ... "7-9"). Main thread.
namespace HotkeyBatch {

struct Entry {
    int start = 0; // the first slot the run fills
    QString title;
};

QList<Entry> entries(const HotkeyManager &hotkeys, qsizetype fileCount);
// Assigns file i to slot start + i, for as many files as fit; each by the rule of
// HotkeyManager::assign. A start outside 0 to 8 assigns nothing.
void assign(HotkeyManager &hotkeys, const QStringList &paths, int start);

} // namespace HotkeyBatch
