/*
 * Keeps the hotkey banks, the chosen mode and the chord key in memory, shows one bank as the
 * current slots, and writes changes back to the defaults. Edits go to the bank behind the mode,
 * then to the slots, then to storage; a mode or collection change reloads the slots from the
 * banks. Chord folders are listed and slot files checked on workers, whose results come back to
 * the main thread with a generation number and are dropped when a newer request has raised it.
 * Chords mode has no bank of its own: its files come from the listed triads.
 */
#include "audition/HotkeyManager.h"

#include "platform/AppPaths.h"
#include "platform/Defaults.h"
#include "platform/FileThreads.h"
#include "platform/FolderRules.h"
#include "platform/MountTable.h"
#include "platform/MountWatcher.h"
#include "platform/StoredRead.h"
#include "platform/ThreadHandOver.h"
#include "settings/UserSettings.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <utility>

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

HotkeyManager::HotkeyManager(Defaults &defaults, UserSettings &settings, NotificationCenter &notifications,
                             QObject *parent)
    : HotkeyManager(defaults, settings, notifications, Options{}, parent)
{
}

HotkeyManager::HotkeyManager(Defaults &defaults, UserSettings &settings, NotificationCenter &notifications,
                             Options options, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
    , settings_(settings)
    , options_(std::move(options))
{
    if (options_.resourcesDir.isEmpty())
        options_.resourcesDir = AppPaths::resourcesDir();
    if (!options_.probe)
        options_.probe = HotkeyAudit::probePath;
    // Banks, mode and chord key must be in place before loadActiveBank below, which picks the
    // slots from them. The older single bank is considered only here, not on a reload.
    readBanks(true);
    readModeAndChordKey();

    // The collection bank follows the selected collection for the whole run.
    auto follow = [this] {
        // The collection's id is kept current in the other modes too: in chords mode assign and
        // menuLabel work on that collection's bank.
        updateActiveCollection();
        if (mode_.kind == HotkeyMode::Kind::collection)
            loadActiveBank();
    };
    connect(&settings_, &UserSettings::selectedGroupChanged, this, follow);
    connect(&settings_, &UserSettings::bookmarksChanged, this, follow);
    updateActiveCollection();
    loadActiveBank();

    // A drive that comes or goes can change an absent file's state between missing and gone, so
    // the slots are checked again.
    for (const QString &name : {MountWatcher::didMountNotification, MountWatcher::didUnmountNotification,
                                UserSettings::pathsSyncedNotification})
        observers_.push_back(notifications.observe(name, [this](const Notification &) { refreshMissingSlots(); }));
    QTimer::singleShot(firstRefreshDelayMs, this, &HotkeyManager::refreshMissingSlots);
}

HotkeyManager::~HotkeyManager() = default;

HotkeyManager &HotkeyManager::shared()
{
    // Created on first use and not deleted, so the reference stays valid until the process ends.
    static HotkeyManager *instance =
        new HotkeyManager(Defaults::standard(), UserSettings::shared(), NotificationCenter::defaultCenter());
    return *instance;
}

void HotkeyManager::readBanks(bool allowLegacy)
{
    // Cleared first, so a key that is absent from the defaults leaves empty banks and not those
    // read earlier.
    globalBanks_ = {};
    qsizetype skipped = 0;
    if (const auto banks = StoredRead::array(defaults_, HotkeyBanks::globalSetsKey)) {
        globalBanks_ = HotkeyBanks::readGlobalBanks(*banks, skipped);
        StoredRead::skipped(defaults_, HotkeyBanks::globalSetsKey, skipped);
    } else if (allowLegacy) {
        // The older bank becomes set "A", and only when no global sets could be read; once sets
        // are saved it no longer counts.
        if (const auto legacy = HotkeyBanks::readLegacyBank(defaults_.object(HotkeyBanks::legacyKey)))
            globalBanks_[0] = *legacy;
    }
    skipped = 0;
    collectionBanks_.clear();
    if (const auto banks = StoredRead::dictionary(defaults_, HotkeyBanks::collectionSetsKey)) {
        collectionBanks_ = HotkeyBanks::readCollectionBanks(*banks, skipped);
        StoredRead::skipped(defaults_, HotkeyBanks::collectionSetsKey, skipped);
    }
}

void HotkeyManager::readModeAndChordKey()
{
    // Only sets the mode and signals it; the slots still show the former bank until the caller
    // runs loadActiveBank.
    setMode(HotkeyBanks::modeFromName(StoredRead::string(defaults_, HotkeyBanks::modeKey)));
    // Written normalised; a value from elsewhere is normalised here, so no slot reads past the
    // twelve keys.
    const int pitch = HotkeyBanks::normalizedPitchClass(StoredRead::integer(defaults_, HotkeyBanks::chordPitchKey).value_or(0));
    const bool minor = StoredRead::boolValue(defaults_, HotkeyBanks::chordMinorKey).value_or(false);
    if (pitch != chordPitchClass_ || minor != chordIsMinor_) {
        chordPitchClass_ = pitch;
        chordIsMinor_ = minor;
        emit chordKeyChanged();
    }
}

void HotkeyManager::updateActiveCollection()
{
    const std::optional<QUuid> id = settings_.groupID(settings_.selectedGroup());
    // This string is the key into collectionBanks_ and is compared exactly. Another letter case or
    // added braces would leave the stored collection banks unfound.
    activeCollectionID_ = id ? std::optional<QString>(id->toString(QUuid::WithoutBraces).toUpper()) : std::nullopt;
}

void HotkeyManager::setSlots(const HotkeyBank &bank)
{
    slots_ = bank;
    emit slotsChanged();
}

void HotkeyManager::setMode(HotkeyMode mode)
{
    // loadActiveBank and modifyActiveBank index globalBanks_ with setIndex unchecked and rely on
    // this test. A rejected mode leaves the current one in place, without a signal.
    if (mode.kind == HotkeyMode::Kind::global && (mode.setIndex < 0 || mode.setIndex >= HotkeyBanks::globalBankCount))
        return;
    mode_ = mode;
    emit modeChanged();
}

void HotkeyManager::setChordKey(int pitchClass, bool minor)
{
    chordPitchClass_ = HotkeyBanks::normalizedPitchClass(pitchClass);
    chordIsMinor_ = minor;
    emit chordKeyChanged();
    defaults_.set(HotkeyBanks::chordPitchKey, qint64(chordPitchClass_));
    defaults_.set(HotkeyBanks::chordMinorKey, chordIsMinor_);
    // The listing arrives later: between chordKeyChanged and chordTriadsChanged the triads are
    // still those of the former key.
    rebuildChordTriads();
}

void HotkeyManager::reloadFromDefaults()
{
    readBanks(false);
    readModeAndChordKey();
    ++auditGeneration_; // an audit under way looked at the banks before the reload
    // The marks belong to the banks just replaced; the next audit that completes sets them anew.
    if (!missingSlotPaths_.isEmpty()) {
        missingSlotPaths_.clear();
        emit missingSlotPathsChanged();
    }
    // The collection id comes before the slots, since in collection mode loadActiveBank looks the
    // bank up by it.
    updateActiveCollection();
    loadActiveBank();
}

// The worker gets copies of the key and folder, so a key change meanwhile cannot alter a listing
// under way. If requests 4 and 5 overlap, 4 is dropped even when it finishes last, because the
// counter already stands at 5.
void HotkeyManager::rebuildChordTriads()
{
    // The key's folder is listed on a worker; only the latest key's listing is kept.
    const quint64 generation = ++triadGeneration_;
    QPointer<HotkeyManager> self(this);
    QThreadPool::globalInstance()->start(handOver(
        [self, generation, pitch = chordPitchClass_, minor = chordIsMinor_, dir = options_.resourcesDir] {
            QList<ChordTriads::Triad> triads = ChordTriads::loadTriads(pitch, minor, dir);
            // The manager may be going on the main thread meanwhile: the listing is handed to the
            // application's thread, where the pointer is checked, and never looked at here.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                handOver([self, generation, triads = std::move(triads)] {
                    if (!self || generation != self->triadGeneration_)
                        return;
                    self->chordTriads_ = triads;
                    emit self->chordTriadsChanged();
                }),
                Qt::QueuedConnection);
        }));
}

void HotkeyManager::loadActiveBank()
{
    switch (mode_.kind) {
    case HotkeyMode::Kind::global:
        setSlots(globalBanks_[size_t(mode_.setIndex)]);
        break;
    case HotkeyMode::Kind::collection:
        setSlots(activeCollectionID_ ? collectionBanks_.value(*activeCollectionID_) : HotkeyBank{});
        break;
    case HotkeyMode::Kind::chords:
        // The plain slots are blank in this mode; fileNode reads chordTriads_ instead, which the
        // worker fills later.
        setSlots(HotkeyBank{});
        rebuildChordTriads();
        break;
    }
}

// Applies an edit to the bank behind the current mode, shows the result and saves. In chords mode,
// or collection mode with no known collection, it returns before saving, as there is no bank to
// change.
void HotkeyManager::modifyActiveBank(const std::function<void(HotkeyBank &)> &edit)
{
    switch (mode_.kind) {
    case HotkeyMode::Kind::chords:
        return;
    case HotkeyMode::Kind::global: {
        HotkeyBank &bank = globalBanks_[size_t(mode_.setIndex)];
        edit(bank);
        setSlots(bank);
        break;
    }
    case HotkeyMode::Kind::collection: {
        if (!activeCollectionID_)
            return;
        // A collection without a bank yields nine empty slots here, so its first edit creates the
        // bank. The edit works on a copy, which has to be inserted again to take effect.
        HotkeyBank bank = collectionBanks_.value(*activeCollectionID_);
        edit(bank);
        collectionBanks_.insert(*activeCollectionID_, bank);
        setSlots(bank);
        break;
    }
    }
    saveBanks();
}

void HotkeyManager::assign(const QString &path, int slot)
{
    if (!HotkeyBanks::isValidSlot(slot))
        return;
    // Triads cannot be overwritten, so assigning in chords mode moves to the selected collection's
    // bank, or does nothing without one. The switch must come before modifyActiveBank, which
    // ignores edits in chords mode.
    if (mode_.isChords()) {
        if (!activeCollectionID_)
            return;
        setMode(HotkeyMode::collection());
        loadActiveBank();
        saveMode();
    }
    modifyActiveBank([&](HotkeyBank &bank) { bank[size_t(slot)] = path; });
}

void HotkeyManager::clearSlot(int slot)
{
    if (!HotkeyBanks::isValidSlot(slot))
        return;
    modifyActiveBank([slot](HotkeyBank &bank) { bank[size_t(slot)].clear(); });
}

void HotkeyManager::clearAll()
{
    // Empties only the bank in use; other sets and collections keep their files.
    modifyActiveBank([](HotkeyBank &bank) { bank = HotkeyBank{}; });
}

void HotkeyManager::chooseMode(HotkeyMode mode)
{
    // setMode makes the same test but does not report a refusal; without this one, a bad index
    // would still reload the slots and save the mode.
    if (mode.kind == HotkeyMode::Kind::global && (mode.setIndex < 0 || mode.setIndex >= HotkeyBanks::globalBankCount))
        return;
    setMode(mode);
    loadActiveBank();
    saveMode();
}

QStringList HotkeyManager::allSlotPaths() const
{
    // Covers every bank, not just the visible one, so hidden slots are checked as well. Empty
    // slots are included and skipped by the audit.
    QStringList paths;
    for (const HotkeyBank &bank : globalBanks_)
        paths.append(QStringList(bank.begin(), bank.end()));
    for (const HotkeyBank &bank : collectionBanks_)
        paths.append(QStringList(bank.begin(), bank.end()));
    return paths;
}

void HotkeyManager::refreshMissingSlots()
{
    const quint64 generation = ++auditGeneration_; // the audit out, if any, looked at older banks
    // One audit runs at a time, and requests made meanwhile fold into one: three mount notices
    // during an audit lead to a single further run, over the paths as they are then.
    if (auditOut_) {
        auditWanted_ = true;
        return;
    }
    auditOut_ = true;
    QPointer<HotkeyManager> self(this);
    // The paths are copied out on the calling thread, so the worker does not touch the banks; the
    // mount table is read on the worker.
    FileThreads::start(handOver([self, generation, paths = allSlotPaths(), probe = options_.probe] {
        HotkeyAudit::Result result = HotkeyAudit::audit(paths, MountTable::current(), probe);
        QMetaObject::invokeMethod(
            self.data(),
            handOver([self, generation, result = std::move(result)] {
                if (!self)
                    return;
                self->auditOut_ = false;
                // A newer audit, or a reload of the banks, supersedes this one.
                if (generation == self->auditGeneration_)
                    self->applyAudit(result);
                // auditOut_ is already false here; otherwise this call would only set auditWanted_
                // again and start nothing. The flag is reset before the call, so one request gives
                // one run.
                if (std::exchange(self->auditWanted_, false))
                    self->refreshMissingSlots();
            }),
            Qt::QueuedConnection);
    }));
}

void HotkeyManager::applyAudit(const HotkeyAudit::Result &result)
{
    // Gone paths are cleared in every bank that holds them; missing ones stay and are only marked.
    // Storage and slots are touched only if a path was cleared, which spares needless writes and
    // signals.
    bool changed = false;
    auto emptyGone = [&](HotkeyBank &bank) {
        for (QString &path : bank) {
            if (!path.isEmpty() && result.gone.contains(path)) {
                path.clear();
                changed = true;
            }
        }
    };
    for (HotkeyBank &bank : globalBanks_)
        emptyGone(bank);
    for (HotkeyBank &bank : collectionBanks_)
        emptyGone(bank);
    if (changed) {
        saveBanks();
        loadActiveBank();
    }
    // The set is replaced, not added to, so files whose drive is back lose their mark.
    if (result.missing != missingSlotPaths_) {
        missingSlotPaths_ = result.missing;
        emit missingSlotPathsChanged();
    }
    // Sent even when nothing changed, but not for an audit that was superseded.
    emit auditFinished();
}

std::optional<FileNode> HotkeyManager::fileNode(int slot) const
{
    QString path;
    // There are nine slots but at most seven triads, so in chords mode slots 7 and 8 give no node.
    if (mode_.isChords())
        path = ChordTriads::triadAt(chordTriads_, slot).path;
    else if (HotkeyBanks::isValidSlot(slot))
        path = slots_[size_t(slot)];
    if (path.isEmpty())
        return std::nullopt;
    // Each call makes a new id, and nodes compare by id: two nodes of the same slot are not equal,
    // so compare paths instead.
    return FileNode{QUuid::createUuid(), fileName(path), std::nullopt, path};
}

QString HotkeyManager::menuLabel(int slot) const
{
    if (!HotkeyBanks::isValidSlot(slot))
        return {};
    HotkeyBank bank = slots_;
    // In chords mode the label shows the collection's bank, because that is where assign would put
    // the file. Slot 2 holding kick.wav reads "3  ·  kick.wav"; an empty one reads "3".
    if (mode_.isChords())
        bank = activeCollectionID_ ? collectionBanks_.value(*activeCollectionID_) : HotkeyBank{};
    const QString &path = bank[size_t(slot)];
    const QString label = HotkeyBanks::slotLabel(slot);
    return path.isEmpty() ? label : label + QStringLiteral("  \u00B7  ") + fileName(path);
}

void HotkeyManager::saveBanks()
{
    // Both kinds of bank are written whole at each save, whichever was edited.
    defaults_.set(HotkeyBanks::globalSetsKey, HotkeyBanks::writeGlobalBanks(globalBanks_));
    defaults_.set(HotkeyBanks::collectionSetsKey, HotkeyBanks::writeCollectionBanks(collectionBanks_));
}

void HotkeyManager::saveMode()
{
    // Stored by name, not number; modeFromName reads it back at the next start or reload.
    defaults_.set(HotkeyBanks::modeKey, HotkeyBanks::modeName(mode_));
}

bool isOnUnmountedVolume(const QString &path)
{
    // Takes the mount table afresh at each call, so the answer holds for that moment and not for a
    // later mount or unmount.
    return FolderRules::isOnUnmountedDrive(path, MountTable::current());
}
