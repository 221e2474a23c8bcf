/*
 * Turns the stored keys that could not be read into one warning in the user's words. A table
 * groups related keys under a subject, and a key outside it counts as a general setting. The
 * pop-up's text is built from the distinct subjects, in a fixed order. The watcher shows keys
 * already held back at once, then gathers later ones in a shared list, waits until the defaults
 * have no copies pending, shows a single pop-up for the whole list and empties it.
 */
#include "app/HeldBackDataPopUp.h"

#include "audition/HotkeyBanks.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/Defaults.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "workspaces/WorkspaceManager.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Ties the stored keys of one kind of data to its two wordings: title heads a pop-up about this
// subject alone, words goes into the sentence.
struct Subject {
    QString title;
    QString words;
    QStringList keys;
};

// The table is built once and never changed, so the address of an entry serves as its identity in
// the duplicate check and in the ranking below.
const QList<Subject> &subjects()
{
    static const QList<Subject> table = {
        {QStringLiteral("Collections"), QStringLiteral("collections"), {UserSettings::bookmarksKey}},
        {QStringLiteral("Tags"),
         QStringLiteral("tags"),
         {TagStore::tagsKey, TagStore::assignmentsKey, TagStore::exclusionsKey}},
        {QStringLiteral("BPM Values"),
         QStringLiteral("BPM values"),
         {MetadataOverrideStore::bpmOverridesKey, MetadataOverrideStore::bpmClearedKey}},
        {QStringLiteral("Keys"),
         QStringLiteral("keys of your files"),
         {MetadataOverrideStore::keyOverridesKey, MetadataOverrideStore::keyClearedKey}},
        {QStringLiteral("Hidden Items"),
         QStringLiteral("hidden and skipped items"),
         {HiddenFileManager::hiddenPathsKey, HiddenFileManager::hiddenCollectionIDsKey,
          HiddenFileManager::skippedPathsKey, HiddenFileManager::exemptPathsKey}},
        {QStringLiteral("Hotkeys"),
         QStringLiteral("hotkeys"),
         {HotkeyBanks::globalSetsKey, HotkeyBanks::collectionSetsKey, HotkeyBanks::modeKey, HotkeyBanks::chordPitchKey,
          HotkeyBanks::chordMinorKey}},
        {QStringLiteral("Workspaces"),
         QStringLiteral("workspaces"),
         {WorkspaceManager::registryKey, WorkspaceManager::activeIDKey}},
    };
    return table;
}

// A key in no entry gets the static fallback, which lies outside the table but also keeps one
// address, so several unknown keys still count as one subject.
const Subject &subjectOf(const QString &key)
{
    static const Subject settings{QStringLiteral("Settings"), QStringLiteral("settings"), {}};
    for (const Subject &subject : subjects()) {
        if (subject.keys.contains(key))
            return subject;
    }
    return settings;
}

} // namespace

QString heldBackSubject(const QString &key)
{
    return subjectOf(key).words;
}

AppPopUpConfig heldBackPopUpConfig(PopUpPresenter &presenter, const QStringList &keys)
{
    // Named in one order whatever order the writer found them in: the settings first, then as
    // the table lists them.
    QList<const Subject *> told;
    // Several keys can share a subject: the tags key and the assignments key both lead to the same
    // entry, which is told once.
    for (const QString &key : keys) {
        const Subject *subject = &subjectOf(key);
        if (!told.contains(subject))
            told.append(subject);
    }
    const auto rank = [](const Subject *subject) {
        const QList<Subject> &table = subjects();
        for (qsizetype i = 0; i < table.size(); ++i) {
            if (&table[i] == subject)
                return i;
        }
        // Only the fallback is missing from the table; -1 puts it ahead of entry 0.
        return qsizetype(-1);
    };
    std::sort(told.begin(), told.end(), [&](const Subject *a, const Subject *b) { return rank(a) < rank(b); });
    QStringList words;
    QString title;
    for (const Subject *subject : told) {
        words.append(subject->words);
        title = subject->title;
    }
    // value(0) gives an empty string for an empty list, where first() would need an element.
    QString named = words.value(0);
    // With several subjects the single title no longer fits. Settings, collections and tags become
    // "settings, collections and tags"; with two, the join has one element and adds no comma.
    if (words.size() > 1) {
        title = QStringLiteral("Saved Data");
        named = words.sliced(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.last();
    }
    AppPopUpConfig config;
    config.title = title;
    config.message = QStringLiteral("Your saved %1 could not be read, and no copy of them could be made. They were left "
                                    "untouched; until the application can save a copy, changes to the %1 will not be kept.")
                         .arg(named);
    config.bottomButtons = {presenter.button(QStringLiteral("OK"), Palette::white)};
    return config;
}

void watchHeldBackKeys(Defaults &defaults, PopUpPresenter &presenter, QObject *context)
{
    if (const QStringList keys = defaults.heldBackKeys(); !keys.isEmpty())
        presenter.setConfig(heldBackPopUpConfig(presenter, keys));
    // A reload or a workspace switch can hold back several keys at once: they are told together,
    // once the writer has tried every copy queued by then.
    auto pending = std::make_shared<QStringList>();
    // The function sits behind a shared pointer so that it can schedule itself again. It holds
    // itself only weakly, as a strong pointer would form a cycle and never be freed.
    auto tell = std::make_shared<std::function<void()>>();
    *tell = [pending, &defaults, &presenter, context, weakTell = std::weak_ptr(tell)] {
        // Copies are still being tried and may add more keys, so look again in 10 ms and leave the
        // list as it is.
        if (defaults.copiesPending()) {
            if (auto again = weakTell.lock())
                QTimer::singleShot(10, context, *again);
            return;
        }
        // The writer told its last round before it stopped counting it: that signal is posted
        // already, and is taken before this.
        QTimer::singleShot(0, context, [pending, &presenter] {
            // The list is cleared only after it has been shown: while it holds keys, new ones join
            // this pop-up instead of scheduling another.
            presenter.setConfig(heldBackPopUpConfig(presenter, *pending));
            pending->clear();
        });
    };
    QObject::connect(&defaults, &Defaults::keysHeldBack, context, [pending, tell, context](const QStringList &keys) {
        // Read before appending: a list that already holds keys means a telling is under way, and
        // a second one would find the list emptied by the first.
        const bool scheduled = !pending->isEmpty();
        pending->append(keys);
        if (!scheduled)
            QTimer::singleShot(0, context, *tell);
    });
}
