/*
 * Converts hotkey banks and the hotkey mode between their in-memory types and the variants kept in
 * the defaults. Reading is lenient: each element is checked by type, bad ones are counted for the
 * caller to report, and the rest keep their positions. Writing gives lists of nine strings, empty
 * slots included, which the readers take back unchanged.
 */
#include "audition/HotkeyBanks.h"

#include "platform/Logging.h"

namespace HotkeyBanks {
namespace {

bool isString(const QVariant &value)
{
    // Tests the stored type, not whether it converts: toString would turn a number 5 into the path
    // "5".
    return value.typeId() == QMetaType::QString;
}

// A stored bank read element by element: a slot that is not a string, or past the ninth, is
// counted in `skipped`, and an empty slot stands in its place.
HotkeyBank readBank(const QVariantList &items, qsizetype &skipped)
{
    // Bad elements leave an empty string so that later ones keep their slot: "a", 5, "c" fills
    // slots 0 and 2 and counts one skipped. Elements past the ninth are counted here and cut off
    // by slotsFromPaths.
    QStringList paths;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i >= slotCount || !isString(items[i])) {
            ++skipped;
            paths.append(QString());
        } else {
            paths.append(items[i].toString());
        }
    }
    return slotsFromPaths(paths);
}

} // namespace

const QStringList &setNames()
{
    // The position in this list is the global set's index, used both ways by modeFromName and
    // modeName; a new order would change which bank a stored name selects.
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

GlobalBanks readGlobalBanks(const QVariantList &stored, qsizetype &skipped)
{
    GlobalBanks banks;
    // A bank of the wrong type leaves its own index empty and does not move the others: if the
    // second is bad, the third is still set "C".
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (i >= globalBankCount || stored[i].typeId() != QMetaType::QVariantList)
            ++skipped;
        else
            banks[size_t(i)] = readBank(stored[i].toList(), skipped);
    }
    return banks;
}

QVariantList writeGlobalBanks(const GlobalBanks &banks)
{
    QVariantList stored;
    // The QVariant wrapper keeps each bank as one nested element; appending the bare list would
    // join its nine paths to the outer list.
    for (const HotkeyBank &bank : banks)
        stored.append(QVariant(pathsFromBank(bank)));
    return stored;
}

QHash<QString, HotkeyBank> readCollectionBanks(const QVariantMap &stored, qsizetype &skipped)
{
    QHash<QString, HotkeyBank> banks;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantList)
            banks.insert(it.key(), readBank(it.value().toList(), skipped));
        else
            ++skipped;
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
    // An invalid variant means nothing is stored, which is normal and gets no warning, unlike a
    // value of the wrong type.
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() != QMetaType::QVariantList) {
        qCWarning(lcAudition).noquote() << QStringLiteral("Ignoring unreadable %1: not a list").arg(legacyKey);
        return std::nullopt;
    }
    qsizetype skipped = 0;
    const HotkeyBank bank = readBank(stored.toList(), skipped);
    if (skipped > 0)
        qCWarning(lcAudition).noquote() << QStringLiteral("Skipping %1 unreadable slots of %2").arg(skipped).arg(legacyKey);
    return bank;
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
    // An index outside the five names falls back to "A", the same set modeFromName picks for an
    // unknown name.
    return setNames().value(mode.setIndex, setNames().first());
}

int normalizedPitchClass(qint64 pitch)
{
    // The reduction is done in 64 bits and narrowed last, so a large stored number keeps its true
    // pitch class.
    return int(((pitch % 12) + 12) % 12);
}

} // namespace HotkeyBanks
