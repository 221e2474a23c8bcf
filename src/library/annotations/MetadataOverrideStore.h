#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Defaults;
class StoredSource;

// What the user said about the BPM and key of files and folders, by path: values set by hand
// (overrides) and the paths whose detected value the user cleared. A folder's override reaches
// everything below it that has no value of its own. Main thread only, but for read(), which
// runs on any thread over a copy of the stored values; searches work on a MetadataInheritance
// taken from it. What cannot be read of a stored table is skipped and the
// rest kept; the stored value is kept aside before the next save replaces it (Defaults).
class MetadataOverrideStore : public QObject {
    Q_OBJECT
public:
    // The keys of the defaults this store keeps its values under.
    static inline const QString bpmOverridesKey = QStringLiteral("FileBPMOverrides");
    static inline const QString keyOverridesKey = QStringLiteral("FileKeyOverrides");
    static inline const QString bpmClearedKey = QStringLiteral("FileBPMCleared");
    static inline const QString keyClearedKey = QStringLiteral("FileKeyCleared");

    explicit MetadataOverrideStore(Defaults &defaults, QObject *parent = nullptr);

    static MetadataOverrideStore &shared();

    const QHash<QString, qint64> &bpmOverrides() const { return bpmOverrides_; }
    const QHash<QString, QString> &keyOverrides() const { return keyOverrides_; } // key strings
    const QSet<QString> &clearedBPMPaths() const { return clearedBPMPaths_; }
    const QSet<QString> &clearedKeyPaths() const { return clearedKeyPaths_; }

    // Replace a table and announce it; the caller stores the field with saveBPM or saveKey.
    void setBPMOverrides(QHash<QString, qint64> table);
    void setKeyOverrides(QHash<QString, QString> table);
    void setClearedBPMPaths(QSet<QString> paths);
    void setClearedKeyPaths(QSet<QString> paths);

    // Per path in order: a value becomes the path's override and the path is no longer cleared;
    // no value removes the override and leaves the cleared mark alone. Then saves the field,
    // also for an empty list.
    void setBPM(std::optional<qint64> bpm, const QStringList &paths);
    void setKey(const std::optional<QString> &keyString, const QStringList &paths);

    // A folder moved: BPM and key values and cleared marks at or below oldPath move below
    // newPath. Where a moved path meets a path that already had an entry, the moved entry wins
    // and the entries that were there (value or cleared mark) go. Saves a field only when it
    // changed. Defined in MetadataOverrideRemap.cpp.
    void remapFileMetadata(const QString &oldPath, const QString &newPath);

    // Write the BPM (or key) overrides and cleared paths to the defaults.
    void saveBPM();
    void saveKey();
    // Re-reads all four tables (after a workspace switch or a restored backup).
    void reload();

    struct Tables {
        QHash<QString, qint64> bpmOverrides;
        QHash<QString, QString> keyOverrides;
        QSet<QString> clearedBPMPaths;
        QSet<QString> clearedKeyPaths;
    };
    // The four tables as stored; any thread, for the source's.
    static Tables read(StoredSource &source);
    // reload with the tables already read: each is taken and announced. The tables it held are
    // left in their place, for the caller to free where that holds no window.
    void take(Tables &tables);

signals:
    void bpmOverridesChanged();
    void keyOverridesChanged();
    void clearedBPMPathsChanged();
    void clearedKeyPathsChanged();

private:
    Defaults &defaults_;
    QHash<QString, qint64> bpmOverrides_;
    QHash<QString, QString> keyOverrides_;
    QSet<QString> clearedBPMPaths_;
    QSet<QString> clearedKeyPaths_;
};
