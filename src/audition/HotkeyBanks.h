#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

// The hotkey banks and their stored forms in the per-user defaults. A bank always holds nine
// slots; a slot holds the absolute path of its file, or an empty string when it is empty.
// Pure functions; any thread.
using HotkeyBank = std::array<QString, 9>;

// Which bank the hotkeys show: one of the global sets "A" to "E", the selected collection's
// bank, or the chord triads of the chosen key.
struct HotkeyMode {
    enum class Kind { global, collection, chords };
    Kind kind = Kind::global;
    int setIndex = 0; // global only, 0 to 4

    static HotkeyMode global(int index) { return {Kind::global, index}; }
    static HotkeyMode collection() { return {Kind::collection, 0}; }
    static HotkeyMode chords() { return {Kind::chords, 0}; }
    bool isChords() const { return kind == Kind::chords; }

    friend bool operator==(const HotkeyMode &a, const HotkeyMode &b)
    {
        return a.kind == b.kind && (a.kind != Kind::global || a.setIndex == b.setIndex);
    }
};

namespace HotkeyBanks {

inline constexpr int slotCount = 9;
inline constexpr int globalBankCount = 5;
using GlobalBanks = std::array<HotkeyBank, globalBankCount>;

// Defaults keys.
inline const QString globalSetsKey = QStringLiteral("hotkeyGlobalSets");
inline const QString collectionSetsKey = QStringLiteral("hotkeyCollectionSets");
inline const QString modeKey = QStringLiteral("hotkeyMode");
inline const QString chordPitchKey = QStringLiteral("hotkeyChordPitch");
inline const QString chordMinorKey = QStringLiteral("hotkeyChordMinor");
inline const QString legacyKey = QStringLiteral("sampleHotkeys");

// "A" to "E".
const QStringList &setNames();
// "1" to "9" for slots 0 to 8; empty for any other index.
QString slotLabel(int slot);
inline bool isValidSlot(int slot) { return slot >= 0 && slot < slotCount; }

// The first nine paths in order; empty strings and missing positions are empty slots.
HotkeyBank slotsFromPaths(const QStringList &paths);
QVariantList pathsFromBank(const HotkeyBank &bank);

// The stored forms are read entry by entry: an entry or element of the wrong type, or past the
// fifth bank or ninth slot, is skipped and counted in `skipped` (its bank or slot stays empty),
// so the rest survives the next save.
GlobalBanks readGlobalBanks(const QVariantList &stored, qsizetype &skipped);
QVariantList writeGlobalBanks(const GlobalBanks &banks);
QHash<QString, HotkeyBank> readCollectionBanks(const QVariantMap &stored, qsizetype &skipped);
QVariantMap writeCollectionBanks(const QHash<QString, HotkeyBank> &banks);
// The older single bank, never written: a list of paths; nullopt when not a list.
std::optional<HotkeyBank> readLegacyBank(const QVariant &stored);

// "A" to "E", "collection" or "chords"; anything else (and nothing) is set "A".
HotkeyMode modeFromName(const std::optional<QString> &name);
QString modeName(const HotkeyMode &mode);

// A pitch class 0 to 11 from any whole number: -1 gives 11, 14 gives 2.
int normalizedPitchClass(qint64 pitch);

} // namespace HotkeyBanks
