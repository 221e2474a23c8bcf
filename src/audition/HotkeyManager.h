#pragma once

#include "audition/ChordTriads.h"
#include "audition/FileNode.h"
#include "audition/HotkeyAudit.h"
#include "audition/HotkeyBanks.h"
#include "platform/NotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class Defaults;
class UserSettings;

// The nine hotkey slots and their banks: five global banks "A" to "E", one bank per
// collection, and the chord triads of a chosen key. Owns the banks, the mode and the chord
// key, keeps them in the per-user defaults, follows the selected collection, and audits the
// slots against the disk (a file gone is emptied, a file on an unplugged drive stays and is
// marked missing).
// Main thread. The audit's disk checks and the listing of a key's triads run on worker threads
// and hand their results back to the main thread; only the latest of each is applied.
class HotkeyManager : public QObject {
    Q_OBJECT
public:
    static constexpr int slotCount = HotkeyBanks::slotCount;
    static constexpr int firstRefreshDelayMs = 2000;

    struct Options {
        // Where the chord triads are; empty means the application's resources.
        QString resourcesDir;
        // How the audit looks at a path (tests put in their own).
        HotkeyAudit::Probe probe = HotkeyAudit::probePath;
    };

    // Reads every hotkey key (the older "sampleHotkeys" too, when the banks are unreadable).
    HotkeyManager(Defaults &defaults, UserSettings &settings, NotificationCenter &notifications,
                  Options options, QObject *parent = nullptr);
    HotkeyManager(Defaults &defaults, UserSettings &settings, NotificationCenter &notifications,
                  QObject *parent = nullptr);
    ~HotkeyManager() override;

    // Over the standard defaults and the shared settings; created on first use.
    static HotkeyManager &shared();

    // The active bank as shown; nine empty slots in chords mode.
    const HotkeyBank &activeBank() const { return slots_; }
    HotkeyMode mode() const { return mode_; }
    int chordPitchClass() const { return chordPitchClass_; }
    bool chordIsMinor() const { return chordIsMinor_; }
    const QList<ChordTriads::Triad> &chordTriads() const { return chordTriads_; }
    // Paths of filled slots (of any bank) on a drive that is not mounted.
    const QSet<QString> &missingSlotPaths() const { return missingSlotPaths_; }
    const HotkeyBanks::GlobalBanks &globalBanks() const { return globalBanks_; }
    const QHash<QString, HotkeyBank> &collectionBanks() const { return collectionBanks_; }
    // The selected collection's UUID, upper case; none when the selection names no collection.
    const std::optional<QString> &activeCollectionID() const { return activeCollectionID_; }

    // Sets the chord key (the pitch class taken modulo 12), stores it and reloads the triads.
    void setChordKey(int pitchClass, bool minor);
    // Re-reads the hotkey keys (not the older one) after a workspace or backup was applied.
    void reloadFromDefaults();
    void rebuildChordTriads();
    void loadActiveBank();
    // Applies the edit to the active bank, publishes and saves it. Nothing in chords mode, nor
    // in collection mode without a selected collection.
    void modifyActiveBank(const std::function<void(HotkeyBank &)> &edit);
    // Puts a file into a slot; in chords mode it first moves to the collection's bank (nothing
    // happens without a selected collection). Slots outside 0 to 8 are ignored.
    void assign(const QString &path, int slot);
    void clearSlot(int slot);
    void clearAll();
    // The user's choice of bank from the set indicator: set, load, save, also when unchanged.
    void chooseMode(HotkeyMode mode);
    // Audits every stored slot against the disk and the mounted drives, on a file thread
    // (FileThreads). One audit is out at a time: a slot on a share that stopped answering holds
    // its audit's thread, and the audits asked for meanwhile come to one, run when it returns.
    void refreshMissingSlots();
    bool isAuditRunning() const { return auditOut_; }
    // What a digit key plays: the slot's file (in chords mode its triad); none otherwise.
    std::optional<FileNode> fileNode(int slot) const;
    // "3", or "3  ·  Kick.wav" when the slot is filled. In chords mode the collection's bank is
    // shown, the one an assignment fills.
    QString menuLabel(int slot) const;
    void saveBanks();
    void saveMode();

signals:
    void slotsChanged();
    void modeChanged();
    void chordKeyChanged();
    void chordTriadsChanged();
    void missingSlotPathsChanged();
    // An audit's result was applied.
    void auditFinished();

private:
    void readBanks(bool allowLegacy);
    void readModeAndChordKey();
    void updateActiveCollection();
    void setSlots(const HotkeyBank &bank);
    void setMode(HotkeyMode mode);
    void applyAudit(const HotkeyAudit::Result &result);
    QStringList allSlotPaths() const;

    Defaults &defaults_;
    UserSettings &settings_;
    Options options_;
    HotkeyBank slots_;
    HotkeyMode mode_;
    int chordPitchClass_ = 0;
    bool chordIsMinor_ = false;
    QList<ChordTriads::Triad> chordTriads_;
    QSet<QString> missingSlotPaths_;
    HotkeyBanks::GlobalBanks globalBanks_;
    QHash<QString, HotkeyBank> collectionBanks_;
    std::optional<QString> activeCollectionID_;
    std::vector<ObserverToken> observers_;
    quint64 auditGeneration_ = 0;
    quint64 triadGeneration_ = 0;
    bool auditOut_ = false;
    bool auditWanted_ = false; // asked for while one is out
};

// Whether the path lies on a removable drive that is not mounted.
bool isOnUnmountedVolume(const QString &path);
