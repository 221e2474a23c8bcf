/*
 * Holds the user's preferences and collections of root folders in memory and writes changes
 * through to Defaults. Both the constructor and reloadFromDefaults() read through
 * readPreferences() and readBookmarks(); the constructor fills the fields silently, the reload
 * goes through the setters, which signal and store. Edits to a collection work on a copy of the
 * list that setBookmarks() puts in place, signals and saves; moveGroup() does those steps itself.
 * syncedBookmarks_ is the list that recomputeIsSynced() compares against. Roots are stored as
 * bookmark bytes: RootResolver turns them into paths, and its answers come back through
 * takeAnswer().
 */
#include "settings/UserSettings.h"

#include "platform/Bookmark.h"
#include "platform/Logging.h"
#include "platform/Defaults.h"
#include "platform/FolderRules.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/StoredRead.h"
#include "platform/UnreadableData.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <limits>

// Indexed modulo its size by the constructor and addGroup(), so it must not become empty. The
// order decides which colour a new collection gets.
const QStringList UserSettings::collectionPalette = {
    QStringLiteral("F07676"), QStringLiteral("76A5F0"), QStringLiteral("F0E176"), QStringLiteral("76F0A1"),
    QStringLiteral("F0A876"), QStringLiteral("B876F0"), QStringLiteral("76E8F0"), QStringLiteral("F0A1D4"),
};

namespace {

// The int and bool setters pass their key again as a plain literal. Both spellings must stay the
// same, or a setter would write a key that readPreferences() does not read.
const QString kSelectedTheme = QStringLiteral("selectedTheme");
const QString kSelectedGroup = QStringLiteral("selectedGroup");
// Bound by reference, so the key is spelled once, in the class, and no copy is taken during static
// initialisation.
const QString &kBookmarks = UserSettings::bookmarksKey;
const QString kSelectedPathIndex = QStringLiteral("selectedPathIndex");
const QString kVolume = QStringLiteral("volume");
const QString kMidiCatchNotes = QStringLiteral("midiCatchNotes");
const QString kMidiOctaveShift = QStringLiteral("midiOctaveShift");
const QString kMidiInstrument = QStringLiteral("midiInstrument");
const QString kSeparateMIDIFiles = QStringLiteral("separateMIDIFiles");
const QString kSortByBPM = QStringLiteral("sortByBPM");
const QString kSortRomanNumerals = QStringLiteral("sortRomanNumerals");
const QString kSkipNestedSubfolders = QStringLiteral("skipNestedSubfolders");
const QString kHideFileExtensions = QStringLiteral("hideFileExtensions");
const QString kAutoPauseWhenUnfocused = QStringLiteral("autoPauseWhenUnfocused");
const QString kKeySpelling = QStringLiteral("keySpelling");
const QString kGroupNames = QStringLiteral("groupNames");

// Narrows by clamping, not by wrapping: a stored 3000000000 becomes 2147483647, where a plain cast
// would give a negative number.
int saturatedInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// Carries one complete read of the stored preferences, so that construction and reload share the
// same fallbacks and differ only in how they apply the values.
struct UserSettings::Preferences {
    int selectedTheme;
    int selectedGroup;
    std::optional<int> selectedPathIndex;
    float volume;
    bool midiCatchNotes;
    int midiOctaveShift;
    int midiInstrument;
    bool separateMIDIFiles;
    bool sortByBPM;
    bool sortRomanNumerals;
    bool skipNestedSubfolders;
    bool hideFileExtensions;
    bool autoPauseWhenUnfocused;
    KeySpelling keySpelling;
};

// A value of the wrong type reads as the default and is kept aside before the default is
// written over it; a number out of range is read as the rule for it says and not kept.
UserSettings::Preferences UserSettings::readPreferences()
{
    Defaults &d = defaults_;
    Preferences p{};
    p.selectedTheme = saturatedInt(StoredRead::integer(d, kSelectedTheme).value_or(0));
    p.selectedGroup = saturatedInt(StoredRead::integer(d, kSelectedGroup).value_or(0));
    // An absent key means that no folder is selected, so the optional stays empty instead of
    // falling back to 0. setSelectedPathIndex() removes the key for the same reason.
    if (const auto index = StoredRead::integer(d, kSelectedPathIndex))
        p.selectedPathIndex = saturatedInt(*index);
    p.volume = float(StoredRead::real(d, kVolume).value_or(0.5));
    p.midiCatchNotes = StoredRead::boolValue(d, kMidiCatchNotes).value_or(true);
    p.midiOctaveShift = saturatedInt(StoredRead::integer(d, kMidiOctaveShift).value_or(0));
    const qint64 instrument = StoredRead::integer(d, kMidiInstrument).value_or(0);
    // The range is tested on the 64-bit value before the cast, so a huge number cannot wrap into a
    // valid instrument. Anything outside 0 to midiInstrumentCount - 1 reads as 0, not as the
    // nearest valid number.
    p.midiInstrument = instrument >= 0 && instrument < midiInstrumentCount ? int(instrument) : 0;
    p.separateMIDIFiles = StoredRead::boolValue(d, kSeparateMIDIFiles).value_or(true);
    p.sortByBPM = StoredRead::boolValue(d, kSortByBPM).value_or(true);
    p.sortRomanNumerals = StoredRead::boolValue(d, kSortRomanNumerals).value_or(false);
    p.skipNestedSubfolders = StoredRead::boolValue(d, kSkipNestedSubfolders).value_or(false);
    p.hideFileExtensions = StoredRead::boolValue(d, kHideFileExtensions).value_or(false);
    p.autoPauseWhenUnfocused = StoredRead::boolValue(d, kAutoPauseWhenUnfocused).value_or(true);
    p.keySpelling = keySpellingFromRaw(StoredRead::integer(d, kKeySpelling).value_or(0));
    return p;
}

// Each call makes a new random id. A caller that needs the same collection in bookmarks_ and
// syncedBookmarks_ must call this once and copy the result, because moveGroup() finds its
// collection in both lists by id.
QList<BookmarkGroup> UserSettings::defaultBookmarks()
{
    return {BookmarkGroup{Uuid::random(), defaultGroupName, {}, defaultGroupColor}};
}

// Does not return an empty list: an absent value, empty bytes, an unreadable value and a decoded
// list without entries all give the default collection. Callers save the result over the stored
// value, so whatever has to be kept aside must be handed to keep before this returns.
QList<BookmarkGroup> UserSettings::readBookmarks()
{
    // What is written over the stored value replaces what could not be read of it. Bytes are
    // kept as they are; a value of the wrong type (a string, or the list stored directly) as a
    // property list of its own.
    const auto keep = [](const QString &key, const QVariant &value) {
        return value.typeId() == QMetaType::QByteArray ? UnreadableData::keep(key, value.toByteArray(), QStringLiteral("plist"))
                                                       : UnreadableData::keepValue(key, value);
    };
    const QVariant stored = defaults_.object(kBookmarks);
    // Nothing is stored, as on a first run, so there is nothing to mark or keep.
    if (!stored.isValid())
        return defaultBookmarks();
    if (stored.typeId() == QMetaType::QByteArray) {
        QStringList skipped;
        // Decoding can succeed in part: the readable collections are used, and each part left out
        // is logged and counted for StoredRead::skipped().
        if (std::optional<QList<BookmarkGroup>> groups = BookmarkGroup::decodeList(stored.toByteArray(), &skipped)) {
            for (const QString &line : std::as_const(skipped))
                qCWarning(lcSettings).noquote() << QStringLiteral("Skipped part of the stored collections: %1").arg(line);
            StoredRead::skipped(defaults_, kBookmarks, skipped.size(), keep);
            // An empty list leaves nowhere to add folders: it starts over like a first run.
            return groups->isEmpty() ? defaultBookmarks() : *groups;
        }
        // Empty bytes that do not decode hold nothing worth keeping, so they are not marked as
        // unreadable.
        if (stored.toByteArray().isEmpty())
            return defaultBookmarks();
    }
    // Reached by bytes that do not decode and by values that are not bytes at all; keep tells the
    // two apart by type.
    defaults_.markUnreadable(kBookmarks, QStringLiteral("is unreadable"), keep);
    return defaultBookmarks();
}

UserSettings::UserSettings(Defaults &defaults, QObject *parent)
    : UserSettings(defaults, RootResolver::onCallingThread(), parent)
{
}

// The order matters. The fields are assigned directly, so loading a preference neither signals nor
// writes it back. The collections come next, then the clamp that needs their number, then the
// save, and last the first questions to the roots.
UserSettings::UserSettings(Defaults &defaults, RootResolver::Setup roots, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
    , roots_(new RootResolver(std::move(roots), this))
{
    // Connected before startAccessingRoots() asks for the first root, so that no answer can arrive
    // without takeAnswer() seeing it.
    connect(roots_, &RootResolver::answerChanged, this, &UserSettings::takeAnswer);
    const Preferences p = readPreferences();
    selectedTheme_ = p.selectedTheme;
    selectedGroup_ = p.selectedGroup;
    selectedPathIndex_ = p.selectedPathIndex;
    volume_ = p.volume;
    midiCatchNotes_ = p.midiCatchNotes;
    midiOctaveShift_ = p.midiOctaveShift;
    midiInstrument_ = p.midiInstrument;
    separateMIDIFiles_ = p.separateMIDIFiles;
    sortByBPM_ = p.sortByBPM;
    sortRomanNumerals_ = p.sortRomanNumerals;
    skipNestedSubfolders_ = p.skipNestedSubfolders;
    hideFileExtensions_ = p.hideFileExtensions;
    autoPauseWhenUnfocused_ = p.autoPauseWhenUnfocused;
    keySpelling_ = p.keySpelling;

    QList<BookmarkGroup> groups = readBookmarks();
    // Names stored as a separate list are laid over the collections by position, and the key is
    // then removed so that they apply once. With three names and two collections the third name is
    // dropped. The names last only because saveBookmarks() runs below.
    if (const std::optional<QStringList> names = defaults_.stringList(kGroupNames)) {
        for (qsizetype i = 0; i < std::min(names->size(), groups.size()); ++i)
            groups[i].name = (*names)[i];
        defaults_.remove(kGroupNames);
    }
    // Fills in missing colours by position, starting over at the end of the palette: with eight
    // colours, the ninth collection (index 8) gets the first one again.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i].colorHex.isEmpty())
            groups[i].colorHex = collectionPalette[i % collectionPalette.size()];
    }
    bookmarks_ = groups;
    // The same list, ids included, becomes the baseline for recomputeIsSynced().
    syncedBookmarks_ = groups;
    // Needs bookmarks_ in place, since it compares the index with the list's size. Unlike the
    // assignments above, a correction here signals and is stored.
    clampSelectedGroup();
    saveBookmarks();
    startAccessingRoots();
}

UserSettings::~UserSettings()
{
    // roots_ is a child object and is still alive here: QObject deletes the children after this
    // body has run.
    stopAccessingRoots();
}

UserSettings &UserSettings::shared()
{
    // The window's thread never waits for a root: each is resolved on a thread of its own.
    static UserSettings *instance = new UserSettings(Defaults::standard(), RootResolver::onFileThreads());
    // Created on the first call and never deleted, so the destructor does not run for this
    // instance at exit.
    return *instance;
}

// MARK: - Setters

void UserSettings::setIntAndPersist(int &field, int value, const char *key, void (UserSettings::*changed)())
{
    // The field changes before the signal, so a directly connected slot reads the new value from
    // the getter, while Defaults still holds the old one until the slots return. There is no test
    // for an equal value: setting the same number again signals and writes again.
    field = value;
    emit(this->*changed)();
    defaults_.set(QString::fromLatin1(key), qint64(value));
}

void UserSettings::setBoolAndPersist(bool &field, bool value, const char *key, void (UserSettings::*changed)())
{
    // Same order as setIntAndPersist(): field, signal, store.
    field = value;
    emit(this->*changed)();
    defaults_.set(QString::fromLatin1(key), value);
}

void UserSettings::setIsNamingGroup(bool value)
{
    // State of the running window only; it is not written to Defaults.
    isNamingGroup_ = value;
    emit isNamingGroupChanged();
}

void UserSettings::setSelectedTheme(int value)
{
    setIntAndPersist(selectedTheme_, value, "selectedTheme", &UserSettings::selectedThemeChanged);
}

void UserSettings::setSelectedGroup(int value)
{
    setIntAndPersist(selectedGroup_, value, "selectedGroup", &UserSettings::selectedGroupChanged);
}

// Replaces the whole list, signals, then saves. It touches neither the selected indexes nor
// isSynced_, so a caller that adds, removes or reorders entries has to bring those up to date
// afterwards.
void UserSettings::setBookmarks(const QList<BookmarkGroup> &groups)
{
    bookmarks_ = groups;
    emit bookmarksChanged();
    saveBookmarks();
}

void UserSettings::saveBookmarks()
{
    defaults_.set(kBookmarks, BookmarkGroup::encodeList(bookmarks_));
}

void UserSettings::setSelectedPathIndex(std::optional<int> value)
{
    selectedPathIndex_ = value;
    emit selectedPathIndexChanged();
    // No selection is stored as a missing key, which readPreferences() reads back as an empty
    // optional.
    if (value)
        defaults_.set(kSelectedPathIndex, qint64(*value));
    else
        defaults_.remove(kSelectedPathIndex);
}

void UserSettings::setVolume(float value)
{
    volume_ = value;
    emit volumeChanged();
    // Stored as a double and narrowed again when read; a float survives that round trip unchanged.
    defaults_.set(kVolume, double(value));
}

void UserSettings::setMidiCatchNotes(bool value)
{
    setBoolAndPersist(midiCatchNotes_, value, "midiCatchNotes", &UserSettings::midiCatchNotesChanged);
}

void UserSettings::setMidiOctaveShift(int value)
{
    setIntAndPersist(midiOctaveShift_, value, "midiOctaveShift", &UserSettings::midiOctaveShiftChanged);
}

void UserSettings::setMidiInstrument(int value)
{
    setIntAndPersist(midiInstrument_, value, "midiInstrument", &UserSettings::midiInstrumentChanged);
}

void UserSettings::setSeparateMIDIFiles(bool value)
{
    setBoolAndPersist(separateMIDIFiles_, value, "separateMIDIFiles", &UserSettings::separateMIDIFilesChanged);
    // Posted last, so a listener that reads the setting finds the new value both in the field and
    // in Defaults. The two sorting setters below do the same, and a reload or reset therefore
    // posts once for each of the three.
    NotificationCenter::defaultCenter().post(sortingChangedNotification);
}

void UserSettings::setSortByBPM(bool value)
{
    setBoolAndPersist(sortByBPM_, value, "sortByBPM", &UserSettings::sortByBPMChanged);
    NotificationCenter::defaultCenter().post(sortingChangedNotification);
}

void UserSettings::setSortRomanNumerals(bool value)
{
    setBoolAndPersist(sortRomanNumerals_, value, "sortRomanNumerals", &UserSettings::sortRomanNumeralsChanged);
    NotificationCenter::defaultCenter().post(sortingChangedNotification);
}

void UserSettings::setSkipNestedSubfolders(bool value)
{
    setBoolAndPersist(skipNestedSubfolders_, value, "skipNestedSubfolders", &UserSettings::skipNestedSubfoldersChanged);
}

void UserSettings::setHideFileExtensions(bool value)
{
    setBoolAndPersist(hideFileExtensions_, value, "hideFileExtensions", &UserSettings::hideFileExtensionsChanged);
}

void UserSettings::setAutoPauseWhenUnfocused(bool value)
{
    setBoolAndPersist(autoPauseWhenUnfocused_, value, "autoPauseWhenUnfocused",
                      &UserSettings::autoPauseWhenUnfocusedChanged);
}

void UserSettings::setKeySpelling(KeySpelling value)
{
    keySpelling_ = value;
    emit keySpellingChanged();
    // The number of the enumerator is the stored format: renumbering KeySpelling would change the
    // meaning of values already saved.
    defaults_.set(kKeySpelling, qint64(value));
}

void UserSettings::setIsSynced(bool value)
{
    isSynced_ = value;
    emit isSyncedChanged();
}

void UserSettings::setIsSyncing(bool value)
{
    isSyncing_ = value;
    emit isSyncingChanged();
}

// MARK: - Derived values

QString UserSettings::selectedGroupColorHex() const
{
    // Falls back to the default colour because the index can briefly lie outside the list, as it
    // can during reloadFromDefaults().
    return isValidGroup(selectedGroup_) ? bookmarks_[selectedGroup_].colorHex : defaultGroupColor;
}

bool UserSettings::hasAnyRootPaths() const
{
    // Counts recorded folders, whether or not they can be resolved at the moment.
    return std::any_of(bookmarks_.cbegin(), bookmarks_.cend(), [](const BookmarkGroup &g) { return !g.paths.isEmpty(); });
}

// The id keeps naming the same collection after a move, where the index may not; moveGroup()
// relies on this to follow the selection.
std::optional<QUuid> UserSettings::groupID(int index) const
{
    if (!isValidGroup(index))
        return std::nullopt;
    return bookmarks_[index].id;
}

QList<QByteArray> UserSettings::selectedGroupPaths() const
{
    return isValidGroup(selectedGroup_) ? bookmarks_[selectedGroup_].paths : QList<QByteArray>();
}

// MARK: - Reloads and resets

void UserSettings::clampSelectedGroup()
{
    // A negative index would leave the window with no collection to add folders to.
    if (selectedGroup_ < 0)
        setSelectedGroup(0);
    else if (selectedGroup_ >= bookmarks_.size())
        setSelectedGroup(std::max(0, int(bookmarks_.size()) - 1));
}

// Goes through the setters, so each value signals even if it did not change and is written back,
// which also replaces unreadable values with the defaults read for them.
void UserSettings::reloadFromDefaults()
{
    // Must run while bookmarks_ still holds the old list, since it walks that list.
    stopAccessingRoots();
    const Preferences p = readPreferences();
    setSelectedTheme(p.selectedTheme);
    setSelectedGroup(p.selectedGroup);
    setSelectedPathIndex(p.selectedPathIndex);
    setVolume(p.volume);
    setMidiCatchNotes(p.midiCatchNotes);
    setMidiOctaveShift(p.midiOctaveShift);
    setMidiInstrument(p.midiInstrument);
    setSeparateMIDIFiles(p.separateMIDIFiles);
    setSortByBPM(p.sortByBPM);
    setSortRomanNumerals(p.sortRomanNumerals);
    setSkipNestedSubfolders(p.skipNestedSubfolders);
    setHideFileExtensions(p.hideFileExtensions);
    setAutoPauseWhenUnfocused(p.autoPauseWhenUnfocused);
    setKeySpelling(p.keySpelling);

    const QList<BookmarkGroup> groups = readBookmarks();
    setBookmarks(groups);
    syncedBookmarks_ = groups;
    // The stored index was set before the new list arrived and may not fit it: index 4 with two
    // collections becomes 1.
    clampSelectedGroup();
    startAccessingRoots();
    // Set directly: bookmarks_ and syncedBookmarks_ were just given the same list.
    setIsSynced(true);
}

// Leaves the collections, the selection and the volume alone; factoryReset() handles those. The
// defaults are spelled out here apart from the fallbacks in readPreferences(), so a changed
// default has to be changed in both places.
void UserSettings::restoreDefaultSettings()
{
    setSelectedTheme(0);
    setHideFileExtensions(false);
    setSkipNestedSubfolders(false);
    setSeparateMIDIFiles(true);
    setSortByBPM(true);
    setSortRomanNumerals(false);
    setKeySpelling(KeySpelling::Auto);
    setMidiInstrument(0);
    setMidiOctaveShift(0);
    setMidiCatchNotes(true);
    setAutoPauseWhenUnfocused(true);
}

void UserSettings::factoryReset()
{
    // Comes before the list is replaced, because it asks the roots of the current list. The
    // default collection has no folders, so no matching start is needed afterwards.
    stopAccessingRoots();
    setBookmarks(defaultBookmarks());
    setSelectedGroup(0);
    setSelectedPathIndex(std::nullopt);
    setVolume(0.5f);
    restoreDefaultSettings();
    setIsSynced(false);
}

// MARK: - Collections

void UserSettings::recomputeIsSynced()
{
    // Compares the whole lists and keeps no change flag, so an edit that is undone by hand counts
    // as synced again.
    setIsSynced(bookmarks_ == syncedBookmarks_);
}

void UserSettings::addGroup(const QString &name, const QString &colorHex)
{
    QList<BookmarkGroup> groups = bookmarks_;
    // The colour follows from the number of collections before the new one: the third (size 2)
    // takes palette entry 2, the ninth (size 8) entry 0.
    const QString color = colorHex.isEmpty() ? collectionPalette[groups.size() % collectionPalette.size()] : colorHex;
    groups.append(BookmarkGroup{Uuid::random(), name, {}, color});
    setBookmarks(groups);
    // Only after setBookmarks(), so that the index is valid when its signal goes out.
    setSelectedGroup(int(bookmarks_.size()) - 1);
    recomputeIsSynced();
}

void UserSettings::removeGroup(int index)
{
    // The last collection cannot be removed, as the window needs one to add folders to.
    if (!isValidGroup(index) || bookmarks_.size() < 2)
        return;
    QList<BookmarkGroup> groups = bookmarks_;
    groups.removeAt(index);
    setBookmarks(groups);
    if (selectedGroup_ >= bookmarks_.size())
        setSelectedGroup(int(bookmarks_.size()) - 1);
    recomputeIsSynced();
}

void UserSettings::setGroupColor(int index, const QString &hex)
{
    if (!isValidGroup(index))
        return;
    QList<BookmarkGroup> groups = bookmarks_;
    groups[index].colorHex = hex;
    setBookmarks(groups);
}

void UserSettings::renameGroup(int index, const QString &name)
{
    // An empty name is refused without a signal, and the collection keeps the one it has.
    if (!isValidGroup(index) || name.isEmpty())
        return;
    QList<BookmarkGroup> groups = bookmarks_;
    groups[index].name = name;
    setBookmarks(groups);
}

namespace {

// Removes the element at `from` and inserts it before the element that stood at `destination`
// (clamped to the list), as a list move does.
template <typename T>
void moveElement(QList<T> &list, qsizetype from, qsizetype destination)
{
    T item = list.takeAt(from);
    // Taking the element out shifts everything behind it down by one. Moving A in A B C from 0 to
    // destination 2 means before C, which now stands at index 1, so the result is B A C.
    const qsizetype at = from < destination ? destination - 1 : destination;
    list.insert(std::min(at, list.size()), std::move(item));
}

} // namespace

// The destination counts positions in the list as it is before the move; a negative one means the
// front, and one past the end means the end. An unknown id does nothing.
void UserSettings::moveGroup(const QUuid &id, int destination)
{
    const auto byId = [&](const BookmarkGroup &g) { return g.id == id; };
    const auto found = std::find_if(bookmarks_.cbegin(), bookmarks_.cend(), byId);
    if (found == bookmarks_.cend())
        return;
    const qsizetype from = found - bookmarks_.cbegin();
    const qsizetype dest = std::max(0, destination);
    const qsizetype d = std::min(dest, bookmarks_.size());
    // Before itself and before its next neighbour are both the place it already has. For index 1,
    // destinations 1 and 2 change nothing, so nothing is signalled or saved.
    if (d == from || d == from + 1)
        return;

    // Taken before the list changes, while the index still names the right collection.
    const std::optional<QUuid> selectedId = groupID(selectedGroup_);
    QList<BookmarkGroup> groups = bookmarks_;
    BookmarkGroup moved = groups.takeAt(from);
    groups.insert(std::min(from < d ? d - 1 : d, groups.size()), moved);
    // One change of the list, with the selected index already naming the selected collection
    // again: no observer sees the moved collection gone, nor the index naming another one.
    std::optional<int> selectedAt;
    for (qsizetype i = 0; selectedId && i < groups.size(); ++i) {
        if (groups[i].id == *selectedId)
            selectedAt = int(i);
    }
    bookmarks_ = groups;
    if (selectedAt)
        selectedGroup_ = *selectedAt;
    emit bookmarksChanged();
    saveBookmarks();

    // The baseline is reordered in the same way, so that a move alone does not make the
    // collections count as unsynced. A collection added since then is not in it and is skipped.
    const auto synced = std::find_if(syncedBookmarks_.cbegin(), syncedBookmarks_.cend(), byId);
    if (synced != syncedBookmarks_.cend()) {
        const qsizetype j = synced - syncedBookmarks_.cbegin();
        moveElement(syncedBookmarks_, j, std::min(syncedBookmarks_.size(), dest));
    }
    // The field already holds this value; the call is for its signal and for storing the index.
    if (selectedAt)
        setSelectedGroup(*selectedAt);
    recomputeIsSynced();
}

void UserSettings::finishSync()
{
    // The flag stays up for another 500 ms. With this object as context, the timer's call is
    // dropped if the object is destroyed first.
    QTimer::singleShot(500, this, [this] { setIsSyncing(false); });
}

// MARK: - Root folders

std::optional<QString> UserSettings::resolveBookmark(const QByteArray &data) const
{
    using Kind = RootResolver::Answer::Kind;
    // Only a resolved root yields a path. A failed one is logged here, while one that is waiting
    // or not answering returns nothing without a word, since takeAnswer() reports the latter.
    const RootResolver::Answer answer = rootAnswer(data);
    if (answer.kind == Kind::resolved) {
        reportedUnresolved_.remove(data);
        return answer.resolved.path;
    }
    if (answer.kind == Kind::failed)
        reportUnresolved(data, answer);
    return std::nullopt;
}

RootResolver::Answer UserSettings::rootAnswer(const QByteArray &data) const
{
    return roots_->answer(data);
}

// Logs once per bookmark until the entry is cleared by a resolved answer, because callers may
// resolve the same root again and again. The set is keyed by the bytes, so identical bookmarks in
// two collections share one message.
void UserSettings::reportUnresolved(const QByteArray &data, const RootResolver::Answer &answer) const
{
    if (reportedUnresolved_.contains(data))
        return;
    reportedUnresolved_.insert(data);
    qCWarning(lcSettings).noquote() << QStringLiteral("Error resolving bookmark: ") + answer.resolved.error;
}

void UserSettings::lookAgainAtRoots()
{
    // Only asks; the results come back through answerChanged and takeAnswer().
    for (const BookmarkGroup &group : bookmarks_) {
        for (const QByteArray &root : group.paths)
            roots_->ask(root);
    }
}

void UserSettings::lookAgainAtRootHolding(const QString &path)
{
    const QString target = FolderRules::normalizedPath(path);
    for (const BookmarkGroup &group : bookmarks_) {
        for (const QByteArray &root : group.paths) {
            const std::optional<QString> at = matchedPath(root);
            if (!at)
                continue;
            const QString folder = FolderRules::normalizedPath(*at);
            // The slash keeps a sibling with the same beginning out: root /mnt/Samples holds
            // /mnt/Samples/kick.wav but not /mnt/Samples2/kick.wav. The root folder / already ends
            // in one and gets no second.
            if (target == folder || target.startsWith(folder.endsWith(u'/') ? folder : folder + u'/'))
                roots_->ask(root);
        }
    }
}

void UserSettings::takeAnswer(const QByteArray &data)
{
    using Kind = RootResolver::Answer::Kind;
    const RootResolver::Answer answer = roots_->latest(data);
    // The old state is taken out first and put back below if the root is still silent. A root that
    // resolved, fell silent and then resolved again gives rootStoppedAnswering() and then
    // rootAnsweredAgain(). One that was silent from the start gives only the second.
    const bool wasNotAnswering = notAnswering_.remove(data);
    if (answer.kind == Kind::notAnswering) {
        // Said as it happens: nothing else may ask for the root for a while.
        notAnswering_.insert(data);
        reportUnresolved(data, answer);
        // A root that stops answering while the application runs shows as one that did not
        // answer at the start does; a first answer is the start's, which looks at it by itself.
        if (answered_.contains(data))
            emit rootStoppedAnswering();
    } else if (answer.kind != Kind::waiting) {
        // A failure is an answer too: it counts for later calls and also ends a silence.
        answered_.insert(data);
        // Resolved: should it stop resolving again, that is said again.
        if (answer.kind == Kind::resolved)
            reportedUnresolved_.remove(data);
        if (wasNotAnswering)
            emit rootAnsweredAgain();
    }
}

void UserSettings::whenRootsAnswered(QObject *context, std::function<void()> then) const
{
    // Gathered at the time of the call, so folders added later are not part of this wait.
    QList<QByteArray> roots;
    for (const BookmarkGroup &group : bookmarks_)
        roots.append(group.paths);
    roots_->whenAnswered(roots, context, std::move(then));
}

// Meant for comparing folders, not for opening them: a silent drive must not make its root look
// absent, or the same folder could be added twice. Only a root that failed to resolve has no path
// here.
std::optional<QString> UserSettings::matchedPath(const QByteArray &data) const
{
    const std::optional<QString> path = resolveBookmark(data);
    // A root not answered yet, or not answering, is taken at the folder it records.
    using Kind = RootResolver::Answer::Kind;
    if (const Kind kind = roots_->latest(data).kind; kind == Kind::waiting || kind == Kind::notAnswering)
        return Bookmark::storedPath(data);
    return path;
}

bool UserSettings::addRoot(const QString &folderPath, int groupIndex)
{
    // The duplicate test covers this collection only; another one may hold the same folder. It
    // runs before a bookmark is created for nothing.
    if (!isValidGroup(groupIndex) || holdsRoot(FolderRules::normalizedPath(folderPath), groupIndex))
        return false;
    return addRoot(Bookmark::create(folderPath), groupIndex);
}

bool UserSettings::addRoot(const Bookmark::Created &bookmark, int groupIndex)
{
    if (!isValidGroup(groupIndex))
        return false;
    if (!bookmark.ok()) {
        qCWarning(lcSettings).noquote() << QStringLiteral("Error creating bookmark: ") + bookmark.error;
        return false;
    }
    // Tested again here because a caller may come in directly with a bookmark made elsewhere.
    if (holdsRoot(Bookmark::storedPath(bookmark.data).value_or(QString()), groupIndex))
        return false;
    QList<BookmarkGroup> groups = bookmarks_;
    groups[groupIndex].paths.append(bookmark.data);
    setBookmarks(groups);
    setSelectedPathIndex(int(bookmarks_[groupIndex].paths.size()) - 1);
    recomputeIsSynced();
    return true;
}

// The index must be valid, since it is used unchecked; both addRoot() overloads test it first. The
// path given is expected in normalized form.
bool UserSettings::holdsRoot(const QString &normalPath, int groupIndex) const
{
    for (const QByteArray &root : bookmarks_[groupIndex].paths) {
        const std::optional<QString> path = matchedPath(root);
        if (path && FolderRules::normalizedPath(*path) == normalPath)
            return true;
    }
    return false;
}

void UserSettings::clearSelectedPathIndexIfEmpty(int groupIndex)
{
    // The path index refers to the selected collection, so emptying another one leaves it as it
    // is.
    if (groupIndex == selectedGroup_ && isValidGroup(groupIndex) && bookmarks_[groupIndex].paths.isEmpty())
        setSelectedPathIndex(std::nullopt);
}

void UserSettings::removeRoot(int rootIndex)
{
    removeRoot(rootIndex, selectedGroup_);
}

void UserSettings::removeRoot(int rootIndex, int groupIndex)
{
    if (!isValidGroup(groupIndex) || rootIndex < 0 || rootIndex >= bookmarks_[groupIndex].paths.size())
        return;
    QList<BookmarkGroup> groups = bookmarks_;
    groups[groupIndex].paths.removeAt(rootIndex);
    setBookmarks(groups);
    recomputeIsSynced();
    clearSelectedPathIndexIfEmpty(groupIndex);
}

int UserSettings::removeRoots(const QStringList &paths, int groupIndex)
{
    if (!isValidGroup(groupIndex) || paths.isEmpty())
        return 0;
    // The paths are normalized once into a set, so each root needs a single lookup.
    QSet<QString> targets;
    for (const QString &path : paths)
        targets.insert(FolderRules::normalizedPath(path));
    QList<BookmarkGroup> groups = bookmarks_;
    QList<QByteArray> kept;
    int removed = 0;
    for (const QByteArray &root : groups[groupIndex].paths) {
        // A root that failed to resolve has no path to compare and is kept. Several entries for
        // one folder are all removed, and each adds to the returned count.
        const std::optional<QString> path = matchedPath(root);
        if (path && targets.contains(FolderRules::normalizedPath(*path)))
            ++removed;
        else
            kept.append(root);
    }
    groups[groupIndex].paths = kept;
    setBookmarks(groups);
    if (removed > 0) {
        recomputeIsSynced();
        clearSelectedPathIndexIfEmpty(groupIndex);
    }
    return removed;
}

QList<QUuid> UserSettings::replaceRelocatedRoot(const QString &oldPath, const QString &newFolderPath)
{
    return replaceRelocatedRoot(oldPath, Bookmark::create(newFolderPath));
}

// Looks through every collection, as one folder may stand in several. A bookmark that could not be
// created changes nothing and returns an empty list.
QList<QUuid> UserSettings::replaceRelocatedRoot(const QString &oldPath, const Bookmark::Created &created)
{
    if (!created.ok()) {
        qCWarning(lcSettings).noquote() << QStringLiteral("Error creating bookmark for relocated root: ") + created.error;
        return {};
    }
    QList<QUuid> replaced;
    for (qsizetype g = 0; g < bookmarks_.size(); ++g) {
        for (qsizetype r = 0; r < bookmarks_[g].paths.size(); ++r) {
            // Compares the recorded path, not the resolved one, because the old folder need not
            // exist any more. The match is exact, without normalizing.
            const std::optional<QString> stored = Bookmark::storedPath(bookmarks_[g].paths[r]);
            if (stored && *stored == oldPath) {
                // Copied afresh for each hit, so that earlier replacements are kept. The positions
                // do not shift, which lets both loops go on by index.
                QList<BookmarkGroup> groups = bookmarks_;
                groups[g].paths[r] = created.data;
                setBookmarks(groups);
                replaced.append(bookmarks_[g].id);
            }
        }
    }
    if (!replaced.isEmpty())
        recomputeIsSynced();
    return replaced;
}

QList<QUuid> UserSettings::collectionsHoldingRoot(const QString &path) const
{
    QList<QUuid> holding;
    for (const BookmarkGroup &group : bookmarks_) {
        for (const QByteArray &data : group.paths) {
            if (Bookmark::storedPath(data) == path) {
                holding.append(group.id);
                // One hit is enough: each collection is listed once, however many of its entries
                // record the path.
                break;
            }
        }
    }
    return holding;
}

void UserSettings::moveRoots(int groupIndex, const QSet<int> &offsets, int destination)
{
    if (!isValidGroup(groupIndex))
        return;
    QList<BookmarkGroup> groups = bookmarks_;
    // Refers into the copy, so bookmarks_ stays as it was until setBookmarks().
    QList<QByteArray> &roots = groups[groupIndex].paths;
    QList<int> sorted(offsets.cbegin(), offsets.cend());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(), [&](int i) { return i < 0 || i >= roots.size(); }),
                 sorted.end());
    if (sorted.isEmpty())
        return;
    const int dest = std::clamp(destination, 0, int(roots.size()));
    QList<QByteArray> moving;
    // Taken from the highest index down, so that the lower ones stay valid; prepending restores
    // their original order.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
        moving.prepend(roots.takeAt(*it));
    // Each moved root that stood before the destination shifts it down by one. Moving 0 and 3 of A
    // B C D E to 2 leaves B C E, with one of them before 2, so A D goes in at 1: B A D C E.
    const int before = int(std::count_if(sorted.cbegin(), sorted.cend(), [&](int i) { return i < dest; }));
    const int at = dest - before;
    for (qsizetype i = 0; i < moving.size(); ++i)
        roots.insert(at + i, moving[i]);
    setBookmarks(groups);
    recomputeIsSynced();
    const QUuid id = bookmarks_[groupIndex].id;
    // Queued, so it is emitted from the event loop after this call has returned. The id is
    // captured and not the index, which may name another collection by then.
    QMetaObject::invokeMethod(this, [this, id] { emit rootsReordered(id); }, Qt::QueuedConnection);
}

std::optional<QString> UserSettings::rootURL(int rootIndex) const
{
    // Works on the selected collection. An index outside it and a root without a resolved path
    // both give an empty result.
    if (!isValidGroup(selectedGroup_) || rootIndex < 0 || rootIndex >= bookmarks_[selectedGroup_].paths.size())
        return std::nullopt;
    return resolveBookmark(bookmarks_[selectedGroup_].paths[rootIndex]);
}

void UserSettings::startAccessingRoots()
{
    resolveAllRoots();
}

void UserSettings::stopAccessingRoots()
{
    resolveAllRoots();
}

void UserSettings::resolveAllRoots()
{
    // Linux grants no per-folder access: starting and stopping it only asks each root again; the
    // roots that no longer resolve are reported as their answers come.
    lookAgainAtRoots();
    // Runs after the roots were asked, so that failures already known by now are logged; the
    // returned paths are not needed.
    for (const BookmarkGroup &group : bookmarks_) {
        for (const QByteArray &root : group.paths)
            resolveBookmark(root);
    }
}
