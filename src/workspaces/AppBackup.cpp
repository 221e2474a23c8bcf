/*
 * Turns the values of a defaults store into the bytes of a backup and back. One table, kKeys,
 * drives both directions: its names give the list each operation walks, and its kinds decide which
 * decoded values are accepted. Writing goes through backupValues, which picks and prunes, then
 * through the property list encoder. Reading goes through parseBackup and decodeBackup, whose
 * result is a plain map that setWorkspaceKeys puts into a store and withDecodedBackup into a copy.
 * Those two follow the same set-or-remove rule and have to change together, since the second
 * predicts what the first leaves behind.
 */
#include "workspaces/AppBackup.h"

#include "platform/Defaults.h"
#include "platform/FolderRules.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"
#include "settings/BookmarkGroup.h"
#include "settings/RootEligibility.h"

#include <QVariantMap>

#include <algorithm>

namespace AppBackup {
namespace {

// What a stored value must be for its owner to read it.
enum class Kind { integer, number, boolean, string, data, array, dictionary };

struct KeySpec {
    const char *key;
    Kind kind;
};

// A row added here takes part in writing, applying and clearing at once, and applying a file that
// lacks the new key removes it from the store. The kind has to match the type the decoder yields
// for the value, or decodeBackup drops it.
constexpr KeySpec kKeys[] = {
    {"selectedTheme", Kind::integer},
    {"volume", Kind::number},
    {"midiCatchNotes", Kind::boolean},
    {"midiOctaveShift", Kind::integer},
    {"midiInstrument", Kind::integer},
    {"separateMIDIFiles", Kind::boolean},
    {"sortByBPM", Kind::boolean},
    {"sortRomanNumerals", Kind::boolean},
    {"skipNestedSubfolders", Kind::boolean},
    {"hideFileExtensions", Kind::boolean},
    {"autoPauseWhenUnfocused", Kind::boolean},
    {"keySpelling", Kind::integer},
    {"bookmarks", Kind::data},
    {"selectedGroup", Kind::integer},
    {"selectedPathIndex", Kind::integer},
    {"UseCacheFirstLaunch", Kind::boolean},
    {"MaxCacheSize", Kind::integer},
    {"CheckDriveState", Kind::boolean},
    {"DetectMissingItems", Kind::boolean},
    {"NotifyPathUpdates", Kind::boolean},
    {"FileBPMOverrides", Kind::dictionary},
    {"FileKeyOverrides", Kind::dictionary},
    {"FileBPMCleared", Kind::array},
    {"FileKeyCleared", Kind::array},
    {"SampleTags", Kind::array},
    {"FileTagAssignments", Kind::dictionary},
    {"FileTagExclusions", Kind::dictionary},
    {"HiddenFilePaths", Kind::array},
    {"HiddenCollectionIDs", Kind::array},
    {"SkippedFolderPaths", Kind::array},
    {"NestedSkipExemptPaths", Kind::array},
    {"hotkeyGlobalSets", Kind::array},
    {"hotkeyCollectionSets", Kind::dictionary},
    {"hotkeyMode", Kind::string},
    {"hotkeyChordPitch", Kind::integer},
    {"hotkeyChordMinor", Kind::boolean},
    {"sampleHotkeys", Kind::array},
};

bool hasKind(const QVariant &value, Kind kind)
{
    const int type = value.typeId();
    switch (kind) {
    case Kind::integer:
        return type == QMetaType::LongLong;
    case Kind::number:
        // A volume that decodes as the integer 1 is accepted here, while an integer key takes no
        // double: a selectedTheme that decodes as 2.0 is dropped.
        return type == QMetaType::LongLong || type == QMetaType::Double;
    case Kind::boolean:
        return type == QMetaType::Bool;
    case Kind::string:
        return type == QMetaType::QString;
    case Kind::data:
        return type == QMetaType::QByteArray;
    case Kind::array:
        return type == QMetaType::QVariantList;
    case Kind::dictionary:
        return type == QMetaType::QVariantMap;
    }
    return false;
}

// The collections with the roots that may not be roots left out; what cannot be read of them is
// carried as it is, for the settings model to set aside when it reads them. Each root is judged
// by its path as stored, against the mount table: resolving its links would ask the disk, and a
// root on a share that stopped answering would hold the workspace action for good.
QByteArray eligibleCollections(const QByteArray &data)
{
    // Read once per call, so that all roots of one backup are judged against the same mounts.
    const MountTable mounts = MountTable::current();
    return BookmarkGroup::withoutRoots(data, [&mounts](const QByteArray &bookmark) {
        const QString path = FolderRules::normalizedPath(QString::fromUtf8(bookmark));
        // True leaves the root out. The slash count catches folders directly under the top: /usr
        // has one slash and goes, /usr/share has two and passes this last test.
        return RootEligibility::isVolumeRoot(path, mounts) || FolderRules::isHomeFolder(path)
            || path.count(QLatin1Char('/')) == 1;
    });
}

std::optional<QVariantMap> parseBackup(const QByteArray &bytes)
{
    const std::optional<QVariant> parsed = PropertyList::decode(bytes);
    // An array or a bare string can be a well-formed property list too, but only a dictionary can
    // carry the marker.
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap map = parsed->toMap();
    const QVariant marker = map.value(formatKey);
    // A missing marker reads as an invalid QVariant and fails the type test. The type is tested
    // before the text because toString would also convert other types.
    if (map.isEmpty() || marker.typeId() != QMetaType::QString || marker.toString() != formatValue)
        return std::nullopt;
    return map;
}

} // namespace

const QStringList &backedUpKeys()
{
    // Built on the first call, by one thread even when several arrive together; later calls get
    // the same list by reference.
    static const QStringList keys = [] {
        QStringList list;
        for (const KeySpec &spec : kKeys)
            list.append(QString::fromLatin1(spec.key));
        return list;
    }();
    return keys;
}

const QStringList &legacyCacheKeys()
{
    static const QStringList keys = {QStringLiteral("PLIMCacheData"), QStringLiteral("PLIMCacheLastUpdate")};
    return keys;
}

const QStringList &prunedMapKeys()
{
    static const QStringList keys = {QStringLiteral("FileBPMOverrides"), QStringLiteral("FileKeyOverrides"),
                                     QStringLiteral("FileTagAssignments"), QStringLiteral("FileTagExclusions")};
    return keys;
}

const QStringList &prunedListKeys()
{
    static const QStringList keys = {QStringLiteral("FileBPMCleared"), QStringLiteral("FileKeyCleared")};
    return keys;
}

std::optional<QByteArray> makeBackupData(const Defaults &defaults)
{
    return makeBackupData(defaults.dictionaryRepresentation());
}

std::optional<QByteArray> makeBackupData(const QVariantMap &values, const QSet<QString> &gone)
{
    // Empty bytes can only mean a failed encoding: the dictionary holds at least the marker.
    const QByteArray bytes = PropertyList::encodeBinary(backupValues(values, gone));
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QVariantMap backupValues(const QVariantMap &values, const QSet<QString> &gone)
{
    QVariantMap backup;
    // The marker is not one of the backed-up keys, so the loop below cannot overwrite it with a
    // stored value.
    backup.insert(formatKey, formatValue);
    for (const QString &key : backedUpKeys()) {
        // A key the values lack stays absent instead of being written empty, because applying the
        // backup takes an absent key as one to remove.
        if (const auto it = values.constFind(key); it != values.cend())
            backup.insert(key, *it);
    }
    if (gone.isEmpty())
        return backup;
    for (const QString &key : prunedMapKeys()) {
        const auto it = backup.find(key);
        if (it == backup.end() || it->typeId() != QMetaType::QVariantMap)
            continue;
        // toMap gives a copy, so the pruned map has to be stored back through the iterator
        // afterwards.
        QVariantMap pruned = it->toMap();
        // erase returns the entry after the removed one, so the loop must not step again: with a
        // and b gone out of a, b, c it erases twice, then steps once past c.
        for (auto entry = pruned.begin(); entry != pruned.end();)
            entry = gone.contains(entry.key()) ? pruned.erase(entry) : std::next(entry);
        *it = pruned;
    }
    for (const QString &key : prunedListKeys()) {
        const auto it = backup.find(key);
        if (it == backup.end() || it->typeId() != QMetaType::QVariantList)
            continue;
        const QVariantList list = it->toList();
        // An empty list passes and comes out empty. Once the test holds, toString below only reads
        // text and never converts a number into something that might match a path.
        const bool allStrings = std::all_of(list.cbegin(), list.cend(),
                                            [](const QVariant &item) { return item.typeId() == QMetaType::QString; });
        if (!allStrings)
            continue;
        QVariantList pruned;
        for (const QVariant &item : list) {
            if (!gone.contains(item.toString()))
                pruned.append(item);
        }
        *it = pruned;
    }
    return backup;
}

bool isValidBackup(const QByteArray &bytes)
{
    return parseBackup(bytes).has_value();
}

std::optional<QVariantMap> decodeBackup(const QByteArray &bytes)
{
    const std::optional<QVariantMap> backup = parseBackup(bytes);
    if (!backup)
        return std::nullopt;
    QVariantMap decoded;
    // Walking the table and not the file's own map keeps the marker and unknown keys out of the
    // result.
    for (const KeySpec &spec : kKeys) {
        const QString key = QString::fromLatin1(spec.key);
        const auto it = backup->constFind(key);
        // Skipping is not neutral: a volume stored as a string is missing from the result, and
        // setWorkspaceKeys then removes the volume from the store.
        if (it == backup->cend() || !hasKind(*it, spec.kind))
            continue;
        decoded.insert(key, spec.kind == Kind::data && key == QLatin1String("bookmarks")
                                ? QVariant(eligibleCollections(it->toByteArray()))
                                : *it);
    }
    return decoded;
}

void setDecodedBackup(Defaults &defaults, const QVariantMap &decoded)
{
    setWorkspaceKeys(defaults, decoded, {});
}

void setWorkspaceKeys(Defaults &defaults, const std::optional<QVariantMap> &decoded, const QSet<QString> &leftAlone)
{
    for (const QString &key : backedUpKeys()) {
        if (leftAlone.contains(key))
            continue;
        // With nothing decoded the iterator belongs to no map; the test of `decoded` on the next
        // line comes first, so it is never compared or read.
        const auto it = decoded ? decoded->constFind(key) : QVariantMap::const_iterator();
        if (decoded && it != decoded->cend())
            defaults.set(key, *it);
        else
            defaults.remove(key);
    }
    // The keys left alone are not consulted here: the legacy ones go on every call.
    for (const QString &key : legacyCacheKeys())
        defaults.remove(key);
}

bool applyBackup(Defaults &defaults, const QByteArray &bytes)
{
    // Decoding is complete before the first write to the store, so a refused file cannot leave it
    // half changed.
    const std::optional<QVariantMap> decoded = decodeBackup(bytes);
    if (!decoded)
        return false;
    setDecodedBackup(defaults, *decoded);
    defaults.flush();
    return true;
}

void removeWorkspaceKeys(Defaults &defaults)
{
    setWorkspaceKeys(defaults, std::nullopt, {});
}

QVariantMap withDecodedBackup(QVariantMap values, const std::optional<QVariantMap> &decoded)
{
    // The same walk as in setWorkspaceKeys with no key left alone. Values under keys outside the
    // list and the legacy ones pass through as they came.
    for (const QString &key : backedUpKeys()) {
        const auto it = decoded ? decoded->constFind(key) : QVariantMap::const_iterator();
        if (decoded && it != decoded->cend())
            values.insert(key, *it);
        else
            values.remove(key);
    }
    for (const QString &key : legacyCacheKeys())
        values.remove(key);
    return values;
}

void clearWorkspaceDefaults(Defaults &defaults)
{
    removeWorkspaceKeys(defaults);
    defaults.flush();
}

} // namespace AppBackup
