#include "audition/HotkeyBanks.h"

#include "platform/Logging.h"

namespace HotkeyBanks {
namespace {

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// A stored bank read element by element; `where` names it in the console line.
std::optional<HotkeyBank> readBank(const QVariant &stored, const QString &where)
{
    if (stored.typeId() != QMetaType::QVariantList) {
        qCWarning(lcAudition).noquote() << (QStringLiteral("Skipping unreadable hotkey bank %1: not a list").arg(where));
        return std::nullopt;
    }
    const QVariantList items = stored.toList();
    QStringList paths;
    for (qsizetype i = 0; i < items.size() && i < slotCount; ++i) {
        if (isString(items[i])) {
            paths.append(items[i].toString());
        } else {
            qCWarning(lcAudition).noquote() << (QStringLiteral("Skipping unreadable hotkey slot %1 of bank %2").arg(i + 1).arg(where));
            paths.append(QString());
        }
    }
    return slotsFromPaths(paths);
}

} // namespace

const QStringList &setNames()
{
    static const QStringList names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                      QStringLiteral("D"), QStringLiteral("E")};
    return names;
}

QString slotLabel(int slot)
{
    return isValidSlot(slot) ? QString::number(slot + 1) : QString();
}

HotkeyBank slotsFromPaths(const QStringList &paths)
{
    HotkeyBank bank;
    for (qsizetype i = 0; i < paths.size() && i < slotCount; ++i)
        bank[size_t(i)] = paths[i];
    return bank;
}

QVariantList pathsFromBank(const HotkeyBank &bank)
{
    QVariantList paths;
    for (const QString &path : bank)
        paths.append(path);
    return paths;
}

std::optional<GlobalBanks> readGlobalBanks(const QVariant &stored)
{
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() != QMetaType::QVariantList) {
        qCWarning(lcAudition).noquote() << (QStringLiteral("Ignoring unreadable %1: not a list").arg(globalSetsKey));
        return std::nullopt;
    }
    const QVariantList entries = stored.toList();
    GlobalBanks banks;
    for (qsizetype i = 0; i < entries.size() && i < globalBankCount; ++i) {
        if (const std::optional<HotkeyBank> bank = readBank(entries[i], setNames()[i]))
            banks[size_t(i)] = *bank;
    }
    return banks;
}

QVariantList writeGlobalBanks(const GlobalBanks &banks)
{
    QVariantList stored;
    for (const HotkeyBank &bank : banks)
        stored.append(QVariant(pathsFromBank(bank)));
    return stored;
}

QHash<QString, HotkeyBank> readCollectionBanks(const QVariant &stored)
{
    QHash<QString, HotkeyBank> banks;
    if (!stored.isValid())
        return banks;
    if (stored.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcAudition).noquote() << (QStringLiteral("Ignoring unreadable %1: not a dictionary").arg(collectionSetsKey));
        return banks;
    }
    const QVariantMap entries = stored.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (const std::optional<HotkeyBank> bank = readBank(it.value(), it.key()))
            banks.insert(it.key(), *bank);
    }
    return banks;
}

QVariantMap writeCollectionBanks(const QHash<QString, HotkeyBank> &banks)
{
    QVariantMap stored;
    for (auto it = banks.cbegin(); it != banks.cend(); ++it)
        stored.insert(it.key(), QVariant(pathsFromBank(it.value())));
    return stored;
}

std::optional<HotkeyBank> readLegacyBank(const QVariant &stored)
{
    if (!stored.isValid())
        return std::nullopt;
    return readBank(stored, legacyKey);
}

HotkeyMode modeFromName(const std::optional<QString> &name)
{
    if (!name)
        return HotkeyMode::global(0);
    if (*name == QLatin1String("collection"))
        return HotkeyMode::collection();
    if (*name == QLatin1String("chords"))
        return HotkeyMode::chords();
    const qsizetype index = setNames().indexOf(*name);
    return HotkeyMode::global(index < 0 ? 0 : int(index));
}

QString modeName(const HotkeyMode &mode)
{
    switch (mode.kind) {
    case HotkeyMode::Kind::collection:
        return QStringLiteral("collection");
    case HotkeyMode::Kind::chords:
        return QStringLiteral("chords");
    case HotkeyMode::Kind::global:
        break;
    }
    return setNames().value(mode.setIndex, setNames().first());
}

int normalizedPitchClass(qint64 pitch)
{
    return int(((pitch % 12) + 12) % 12);
}

} // namespace HotkeyBanks
