#include "workspaces/AppBackup.h"

#include "platform/Defaults.h"
#include "platform/PropertyList.h"
#include "settings/BookmarkGroup.h"
#include "settings/RootEligibility.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace AppBackup {
namespace {

// What a stored value must be for its owner to read it.
enum class Kind { integer, number, boolean, string, data, array, dictionary };

struct KeySpec {
    const char *key;
    Kind kind;
};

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

const QStringList kPrunedMaps = {QStringLiteral("FileBPMOverrides"), QStringLiteral("FileKeyOverrides"),
                                 QStringLiteral("FileTagAssignments"), QStringLiteral("FileTagExclusions")};
const QStringList kPrunedLists = {QStringLiteral("FileBPMCleared"), QStringLiteral("FileKeyCleared")};

bool hasKind(const QVariant &value, Kind kind)
{
    const int type = value.typeId();
    switch (kind) {
    case Kind::integer:
        return type == QMetaType::LongLong;
    case Kind::number:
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

enum class Presence { present, absent, unknown };

Presence presence(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return Presence::present;
    return errno == ENOENT || errno == ENOTDIR ? Presence::absent : Presence::unknown;
}

// The parent as the path-string operation forms it: "/Samples" gives "/", "kick.wav" gives "".
QString parentPath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

// The collections with the roots that may not be roots left out; what cannot be read of them is
// carried as it is, for the settings model to set aside when it reads them.
QByteArray eligibleCollections(const QByteArray &data)
{
    return BookmarkGroup::withoutRoots(data, [](const QByteArray &bookmark) {
        return RootEligibility::check(QString::fromUtf8(bookmark)).has_value();
    });
}

std::optional<QVariantMap> parseBackup(const QByteArray &bytes)
{
    const std::optional<QVariant> parsed = PropertyList::decode(bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap map = parsed->toMap();
    const QVariant marker = map.value(formatKey);
    if (map.isEmpty() || marker.typeId() != QMetaType::QString || marker.toString() != formatValue)
        return std::nullopt;
    return map;
}

} // namespace

const QStringList &backedUpKeys()
{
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

bool keepsPath(const QString &path)
{
    const Presence self = presence(path);
    if (self != Presence::absent)
        return true;
    const QString parent = parentPath(path);
    if (parent.size() < 2)
        return true;
    return presence(parent) != Presence::present;
}

std::optional<QByteArray> makeBackupData(const Defaults &defaults, const std::function<bool(const QString &)> &keepPath)
{
    return makeBackupData(defaults.dictionaryRepresentation(), keepPath);
}

std::optional<QByteArray> makeBackupData(const QVariantMap &values, const std::function<bool(const QString &)> &keepPath)
{
    const QByteArray bytes = PropertyList::encodeBinary(backupValues(values, keepPath));
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QVariantMap backupValues(const QVariantMap &values, const std::function<bool(const QString &)> &keepPath)
{
    QVariantMap backup;
    backup.insert(formatKey, formatValue);
    for (const QString &key : backedUpKeys()) {
        if (const auto it = values.constFind(key); it != values.cend())
            backup.insert(key, *it);
    }
    for (const QString &key : kPrunedMaps) {
        const QVariant value = backup.value(key);
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap pruned = value.toMap();
        for (auto it = pruned.begin(); it != pruned.end();)
            it = keepPath(it.key()) ? std::next(it) : pruned.erase(it);
        backup.insert(key, pruned);
    }
    for (const QString &key : kPrunedLists) {
        const QVariant value = backup.value(key);
        if (value.typeId() != QMetaType::QVariantList)
            continue;
        const QVariantList list = value.toList();
        const bool allStrings = std::all_of(list.cbegin(), list.cend(),
                                            [](const QVariant &item) { return item.typeId() == QMetaType::QString; });
        if (!allStrings)
            continue;
        QVariantList pruned;
        for (const QVariant &item : list) {
            if (keepPath(item.toString()))
                pruned.append(item);
        }
        backup.insert(key, pruned);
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
    for (const KeySpec &spec : kKeys) {
        const QString key = QString::fromLatin1(spec.key);
        const auto it = backup->constFind(key);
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
        const auto it = decoded ? decoded->constFind(key) : QVariantMap::const_iterator();
        if (decoded && it != decoded->cend())
            defaults.set(key, *it);
        else
            defaults.remove(key);
    }
    for (const QString &key : legacyCacheKeys())
        defaults.remove(key);
}

bool applyBackup(Defaults &defaults, const QByteArray &bytes)
{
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
