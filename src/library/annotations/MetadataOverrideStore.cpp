/*
 * Keeps the user's BPM and key overrides and cleared marks in memory, and reads them from and
 * writes them to the defaults. Loading goes through read, which touches only the source it is
 * given and returns the four tables together; the constructor moves them in, while reload hands
 * them to take, which announces each one. The per-path setters change the tables, emit the signals
 * and then save, whereas the whole-table setters leave saving to the caller.
 */
#include "library/annotations/MetadataOverrideStore.h"

#include "platform/Defaults.h"
#include "platform/StoredRead.h"

#include <QLocale>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace {

const QString &kFileBPMOverrides = MetadataOverrideStore::bpmOverridesKey;
const QString &kFileKeyOverrides = MetadataOverrideStore::keyOverridesKey;
const QString &kFileBPMCleared = MetadataOverrideStore::bpmClearedKey;
const QString &kFileKeyCleared = MetadataOverrideStore::keyClearedKey;

// A stored number that is a whole number: an integer, or a real without a fraction.
std::optional<qint64> wholeNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double real = value.toDouble();
        // The bound stays below 2^63, about 9.22e18, beyond which converting to qint64 is
        // undefined; infinities and NaN are refused first. 96.0 gives 96, 96.5 gives nothing.
        if (std::isfinite(real) && std::trunc(real) == real && std::abs(real) < 9.2e18)
            return qint64(real);
    }
    return std::nullopt;
}

// A BPM stored as text ("96") is the number it spells when that is a whole number; the stored
// text is still kept aside before the table is written back with the number.
std::optional<qint64> wholeNumberText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    // Parsed in the C locale so the result doesn't depend on the user's number format. " 96 "
    // gives 96; "96.5" parses too, but wholeNumber then turns it down.
    const double real = QLocale::c().toDouble(value.toString().trimmed(), &ok);
    return ok ? wholeNumber(QVariant(real)) : std::nullopt;
}

} // namespace

MetadataOverrideStore::MetadataOverrideStore(Defaults &defaults, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
{
    // Moved in directly and not through take, so construction emits no change signals.
    Tables tables = read(defaults_);
    bpmOverrides_ = std::move(tables.bpmOverrides);
    keyOverrides_ = std::move(tables.keyOverrides);
    clearedBPMPaths_ = std::move(tables.clearedBPMPaths);
    clearedKeyPaths_ = std::move(tables.clearedKeyPaths);
}

MetadataOverrideStore &MetadataOverrideStore::shared()
{
    // Allocated once on the first call and held by a bare pointer, so no destructor runs for it at
    // exit, when objects it refers to might already be gone.
    static MetadataOverrideStore *instance = new MetadataOverrideStore(Defaults::standard());
    return *instance;
}

// MARK: - Loading and saving

namespace {

// A malformed entry is skipped and the others kept: the next save writes the table as loaded,
// so emptying it for one bad value would lose every override.
QHash<QString, qint64> readBPMOverrides(StoredSource &source)
{
    QHash<QString, qint64> table;
    const std::optional<QVariantMap> stored = StoredRead::dictionary(source, kFileBPMOverrides);
    if (!stored)
        return table;
    qsizetype skipped = 0;
    qsizetype asText = 0;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (const std::optional<qint64> bpm = wholeNumber(it.value())) {
            table.insert(it.key(), *bpm);
        } else if (const std::optional<qint64> spelled = wholeNumberText(it.value())) {
            table.insert(it.key(), *spelled);
            ++asText;
        } else {
            ++skipped;
        }
    }
    // A table gets one report at most: when entries were skipped, the numbers read from text are
    // not mentioned separately.
    if (skipped > 0)
        StoredRead::skipped(source, kFileBPMOverrides, skipped);
    else if (asText > 0)
        source.markUnreadable(kFileBPMOverrides, QStringLiteral("has %1 numbers stored as text, read as numbers").arg(asText));
    return table;
}

QHash<QString, QString> readKeyOverrides(StoredSource &source)
{
    QHash<QString, QString> table;
    const std::optional<QVariantMap> stored = StoredRead::dictionary(source, kFileKeyOverrides);
    if (!stored)
        return table;
    qsizetype skipped = 0;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            table.insert(it.key(), it.value().toString());
        else
            ++skipped;
    }
    StoredRead::skipped(source, kFileKeyOverrides, skipped);
    return table;
}

QSet<QString> readPaths(StoredSource &source, const QString &key)
{
    const QStringList paths = StoredRead::strings(source, key);
    // Going through a set merges repeated paths, so the next save writes each path once.
    return QSet<QString>(paths.cbegin(), paths.cend());
}

} // namespace

MetadataOverrideStore::Tables MetadataOverrideStore::read(StoredSource &source)
{
    // The order must follow the fields of Tables. The two path sets have the same type, so
    // swapping them would still compile and exchange the BPM and key marks.
    return {readBPMOverrides(source), readKeyOverrides(source), readPaths(source, kFileBPMCleared),
            readPaths(source, kFileKeyCleared)};
}

// Writes both BPM tables, since setBPM can change both in one call. The cleared paths come out of
// a hash set, so their stored order is arbitrary.
void MetadataOverrideStore::saveBPM()
{
    QVariantMap table;
    for (auto it = bpmOverrides_.cbegin(); it != bpmOverrides_.cend(); ++it)
        table.insert(it.key(), it.value());
    defaults_.set(kFileBPMOverrides, table);
    defaults_.set(kFileBPMCleared, QVariantList(clearedBPMPaths_.cbegin(), clearedBPMPaths_.cend()));
}

void MetadataOverrideStore::saveKey()
{
    QVariantMap table;
    for (auto it = keyOverrides_.cbegin(); it != keyOverrides_.cend(); ++it)
        table.insert(it.key(), it.value());
    defaults_.set(kFileKeyOverrides, table);
    defaults_.set(kFileKeyCleared, QVariantList(clearedKeyPaths_.cbegin(), clearedKeyPaths_.cend()));
}

// Replaces what is in memory without saving it first: a table changed through a whole-table setter
// and not yet saved is lost.
void MetadataOverrideStore::reload()
{
    Tables tables = read(defaults_);
    take(tables);
}

void MetadataOverrideStore::take(Tables &tables)
{
    // Each signal follows its own swap, so a directly connected listener to this first one still
    // sees the other three tables as they were. Code that needs a path's override and cleared mark
    // to agree should wait for both signals.
    bpmOverrides_.swap(tables.bpmOverrides);
    emit bpmOverridesChanged();
    keyOverrides_.swap(tables.keyOverrides);
    emit keyOverridesChanged();
    clearedBPMPaths_.swap(tables.clearedBPMPaths);
    emit clearedBPMPathsChanged();
    clearedKeyPaths_.swap(tables.clearedKeyPaths);
    emit clearedKeyPathsChanged();
}

// MARK: - Changes

void MetadataOverrideStore::setBPMOverrides(QHash<QString, qint64> table)
{
    bpmOverrides_ = std::move(table);
    emit bpmOverridesChanged();
}

void MetadataOverrideStore::setKeyOverrides(QHash<QString, QString> table)
{
    keyOverrides_ = std::move(table);
    emit keyOverridesChanged();
}

// Leaves the overrides alone, so a path can end up both overridden and cleared;
// inheritedBPMOverride then lets the override win.
void MetadataOverrideStore::setClearedBPMPaths(QSet<QString> paths)
{
    clearedBPMPaths_ = std::move(paths);
    emit clearedBPMPathsChanged();
}

void MetadataOverrideStore::setClearedKeyPaths(QSet<QString> paths)
{
    clearedKeyPaths_ = std::move(paths);
    emit clearedKeyPathsChanged();
}

void MetadataOverrideStore::setBPM(std::optional<qint64> bpm, const QStringList &paths)
{
    bool clearedChanged = false;
    for (const QString &path : paths) {
        if (bpm) {
            bpmOverrides_.insert(path, *bpm);
            // The removal must stand left of the ||. The other way round, once one mark had been
            // removed, short-circuiting would skip the call and later paths would stay marked as
            // cleared.
            clearedChanged = clearedBPMPaths_.remove(path) || clearedChanged;
        } else {
            bpmOverrides_.remove(path);
        }
    }
    // Emitted once per call after the loop, however many paths there are, and also when nothing
    // changed. The cleared signal is sent only if a mark was really removed.
    emit bpmOverridesChanged();
    if (clearedChanged)
        emit clearedBPMPathsChanged();
    saveBPM();
}

void MetadataOverrideStore::setKey(const std::optional<QString> &keyString, const QStringList &paths)
{
    bool clearedChanged = false;
    for (const QString &path : paths) {
        if (keyString) {
            keyOverrides_.insert(path, *keyString);
            // As in setBPM, the removal comes first so that it runs for each path.
            clearedChanged = clearedKeyPaths_.remove(path) || clearedChanged;
        } else {
            keyOverrides_.remove(path);
        }
    }
    emit keyOverridesChanged();
    if (clearedChanged)
        emit clearedKeyPathsChanged();
    // Saved after the signals, so directly connected listeners run while the defaults still hold
    // the earlier values; they should read the store instead.
    saveKey();
}
