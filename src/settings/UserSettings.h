#pragma once

#include "platform/Bookmark.h"
#include "settings/BookmarkGroup.h"
#include "settings/KeySpelling.h"
#include "settings/RootResolver.h"

#include <QObject>
#include <QString>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class Defaults;

// The user's preferences and collections of root folders. Every preference is stored in the
// defaults under its own key, read at creation and written right after each change. Main thread.
//
// The roots are resolved as the RootResolver's setup says; the operations below that resolve a
// root take its latest answer, so a root whose resolution is still under way or does not answer
// counts as one that does not resolve. Reading an answer never asks again: the roots are looked at
// again on events only (the start, a reload, lookAgainAtRoots, lookAgainAtRootHolding).
class UserSettings : public QObject {
    Q_OBJECT
public:
    // The keys of the defaults this store keeps its values under.
    static inline const QString bookmarksKey = QStringLiteral("bookmarks");

    static inline const QString pathsSyncedNotification = QStringLiteral("UserSettingsPathsSynced");
    static inline const QString sortingChangedNotification = QStringLiteral("UserSettingsSortingChanged");
    static const QStringList collectionPalette;
    static inline const QString defaultGroupName = QStringLiteral("Collection");
    static inline const QString defaultGroupColor = QStringLiteral("EF5356");
    static constexpr int midiInstrumentCount = 4;

    // Resolves the roots on the calling thread (tests and tools).
    explicit UserSettings(Defaults &defaults, QObject *parent = nullptr);
    UserSettings(Defaults &defaults, RootResolver::Setup roots, QObject *parent = nullptr);
    ~UserSettings() override;

    static UserSettings &shared();

    Defaults &defaults() const { return defaults_; }

    // Preferences; each setter stores, tells observers, then writes its key.
    bool isNamingGroup() const { return isNamingGroup_; }
    void setIsNamingGroup(bool value);
    int selectedTheme() const { return selectedTheme_; }
    void setSelectedTheme(int value);
    int selectedGroup() const { return selectedGroup_; }
    void setSelectedGroup(int value);
    const QList<BookmarkGroup> &bookmarks() const { return bookmarks_; }
    void setBookmarks(const QList<BookmarkGroup> &groups);
    std::optional<int> selectedPathIndex() const { return selectedPathIndex_; }
    float volume() const { return volume_; }
    void setVolume(float value);
    bool midiCatchNotes() const { return midiCatchNotes_; }
    void setMidiCatchNotes(bool value);
    int midiOctaveShift() const { return midiOctaveShift_; }
    void setMidiOctaveShift(int value);
    int midiInstrument() const { return midiInstrument_; }
    void setMidiInstrument(int value);
    bool separateMIDIFiles() const { return separateMIDIFiles_; }
    void setSeparateMIDIFiles(bool value);
    bool sortByBPM() const { return sortByBPM_; }
    void setSortByBPM(bool value);
    bool sortRomanNumerals() const { return sortRomanNumerals_; }
    void setSortRomanNumerals(bool value);
    bool skipNestedSubfolders() const { return skipNestedSubfolders_; }
    void setSkipNestedSubfolders(bool value);
    bool hideFileExtensions() const { return hideFileExtensions_; }
    void setHideFileExtensions(bool value);
    bool autoPauseWhenUnfocused() const { return autoPauseWhenUnfocused_; }
    void setAutoPauseWhenUnfocused(bool value);
    KeySpelling keySpelling() const { return keySpelling_; }
    void setKeySpelling(KeySpelling value);

    // Run-time state of the library sync, never stored.
    bool isSynced() const { return isSynced_; }
    void setIsSynced(bool value);
    bool isSyncing() const { return isSyncing_; }
    void setIsSyncing(bool value);
    const QList<BookmarkGroup> &syncedBookmarks() const { return syncedBookmarks_; }
    void setSyncedBookmarks(const QList<BookmarkGroup> &groups) { syncedBookmarks_ = groups; }

    // The colour of the selected collection, "EF5356" when the selection is not a collection.
    QString selectedGroupColorHex() const;
    bool hasAnyRootPaths() const;
    std::optional<QUuid> groupID(int index) const;
    QList<QByteArray> selectedGroupPaths() const;

    void reloadFromDefaults();

    void restoreDefaultSettings();
    void factoryReset();

    // Collections. Operations given an index that names no collection do nothing.
    void addGroup(const QString &name, const QString &colorHex);
    void removeGroup(int index);
    void setGroupColor(int index, const QString &hex);
    void renameGroup(int index, const QString &name);
    void moveGroup(const QUuid &id, int destination);
    void finishSync();

    // Root folders. addRoot returns true only when it added the folder. The path's form makes
    // the folder's bookmark, which asks the disk; the bookmark's form asks nothing, for a
    // bookmark made on a file thread (a failed one is reported and adds nothing).
    bool addRoot(const QString &folderPath, int groupIndex);
    bool addRoot(const Bookmark::Created &bookmark, int groupIndex);
    void removeRoot(int rootIndex);
    void removeRoot(int rootIndex, int groupIndex);
    int removeRoots(const QStringList &paths, int groupIndex);
    // Every root whose bookmark records oldPath becomes a bookmark of newFolderPath; the ids of
    // the collections that held it. Nothing changes when the new bookmark cannot be made. The
    // path's form makes the bookmark, which asks the disk; the bookmark's form asks nothing, for
    // a bookmark made on another thread (a failed one is reported and changes nothing).
    QList<QUuid> replaceRelocatedRoot(const QString &oldPath, const QString &newFolderPath);
    QList<QUuid> replaceRelocatedRoot(const QString &oldPath, const Bookmark::Created &created);
    // The ids of the collections with a root whose bookmark records the path.
    QList<QUuid> collectionsHoldingRoot(const QString &path) const;
    void moveRoots(int groupIndex, const QSet<int> &offsets, int destination);
    std::optional<QString> rootURL(int rootIndex) const;
    // The path of a root's bookmark, from its latest answer; a root that does not resolve is
    // reported on the console once while it stays unresolved, however often it is asked for.
    std::optional<QString> resolveBookmark(const QByteArray &data) const;
    // The latest answer of a root's resolution, said nowhere.
    RootResolver::Answer rootAnswer(const QByteArray &data) const;
    // Looks at every root again (the window came back, the user asked for a check).
    void lookAgainAtRoots();
    // Looks again at the roots that hold the path (a read below one of them did not answer).
    void lookAgainAtRootHolding(const QString &path);
    // Runs `then` here once every root of every collection has answered or stopped answering (at
    // once when each has already); nothing when `context` is gone by then.
    void whenRootsAnswered(QObject *context, std::function<void()> then) const;
    void startAccessingRoots();
    void stopAccessingRoots();

signals:
    void isNamingGroupChanged();
    void selectedThemeChanged();
    void selectedGroupChanged();
    void bookmarksChanged();
    void selectedPathIndexChanged();
    void volumeChanged();
    void midiCatchNotesChanged();
    void midiOctaveShiftChanged();
    void midiInstrumentChanged();
    void separateMIDIFilesChanged();
    void sortByBPMChanged();
    void sortRomanNumeralsChanged();
    void skipNestedSubfoldersChanged();
    void hideFileExtensionsChanged();
    void autoPauseWhenUnfocusedChanged();
    void keySpellingChanged();
    void isSyncedChanged();
    void isSyncingChanged();
    // The roots of a collection were reordered; the index follows the new order.
    void rootsReordered(const QUuid &groupId);
    // A root that did not answer answered.
    void rootAnsweredAgain();
    // A root that had answered was looked at again and does not answer.
    void rootStoppedAnswering();

private:
    // The bookmarks whose failure to resolve has been reported.
    mutable QSet<QByteArray> reportedUnresolved_;
    void reportUnresolved(const QByteArray &data, const RootResolver::Answer &answer) const;
    // The roots whose latest answer was that they do not answer, and those that ever answered.
    QSet<QByteArray> notAnswering_;
    QSet<QByteArray> answered_;
    // The path a root is taken at when matching folders: where it resolves, or the folder its
    // bookmark records while it has not answered.
    std::optional<QString> matchedPath(const QByteArray &data) const;
    // Whether a root of the collection is taken at the (normalised) path.
    bool holdsRoot(const QString &normalPath, int groupIndex) const;
    void takeAnswer(const QByteArray &data);
    struct Preferences;
    Preferences readPreferences();
    QList<BookmarkGroup> readBookmarks();
    static QList<BookmarkGroup> defaultBookmarks();
    void saveBookmarks();
    void setSelectedPathIndex(std::optional<int> value);
    void setIntAndPersist(int &field, int value, const char *key, void (UserSettings::*changed)());
    void setBoolAndPersist(bool &field, bool value, const char *key, void (UserSettings::*changed)());
    void recomputeIsSynced();
    void resolveAllRoots();
    void clampSelectedGroup();
    void clearSelectedPathIndexIfEmpty(int groupIndex);
    bool isValidGroup(int index) const { return index >= 0 && index < bookmarks_.size(); }

    Defaults &defaults_;
    RootResolver *roots_;
    bool isNamingGroup_ = false;
    int selectedTheme_ = 0;
    int selectedGroup_ = 0;
    QList<BookmarkGroup> bookmarks_;
    std::optional<int> selectedPathIndex_;
    float volume_ = 0.5f;
    bool midiCatchNotes_ = true;
    int midiOctaveShift_ = 0;
    int midiInstrument_ = 0;
    bool separateMIDIFiles_ = true;
    bool sortByBPM_ = true;
    bool sortRomanNumerals_ = false;
    bool skipNestedSubfolders_ = false;
    bool hideFileExtensions_ = false;
    bool autoPauseWhenUnfocused_ = true;
    KeySpelling keySpelling_ = KeySpelling::Auto;
    bool isSynced_ = true;
    bool isSyncing_ = false;
    QList<BookmarkGroup> syncedBookmarks_;
};
