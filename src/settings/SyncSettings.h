#pragma once

#include <QObject>

class Defaults;

// The preferences of the library index: whether the cached index is used at start-up and which
// checks run after a sync. Unlike UserSettings, assigning a property does not store it: whoever
// changes one calls save().
class SyncSettings : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultMaxCacheSize = 104857600; // 100 MiB

    // Reads the five keys; removes the keys of older versions that nothing reads any more.
    explicit SyncSettings(Defaults &defaults, QObject *parent = nullptr);

    static SyncSettings &shared();

    bool useCacheFirstLaunch() const { return useCacheFirstLaunch_; }
    void setUseCacheFirstLaunch(bool value);
    qint64 maxCacheSize() const { return maxCacheSize_; }
    void setMaxCacheSize(qint64 value);
    bool checkDriveState() const { return checkDriveState_; }
    void setCheckDriveState(bool value);
    bool detectMissingItems() const { return detectMissingItems_; }
    void setDetectMissingItems(bool value);
    bool notifyPathUpdates() const { return notifyPathUpdates_; }
    void setNotifyPathUpdates(bool value);

    // Re-reads the five keys (after a workspace switch); removes and writes nothing.
    void reload();
    // The check settings back to their defaults, then save(); the cache settings stay.
    void resetToDefaults();
    // Writes all five keys.
    void save();

signals:
    void useCacheFirstLaunchChanged();
    void maxCacheSizeChanged();
    void checkDriveStateChanged();
    void detectMissingItemsChanged();
    void notifyPathUpdatesChanged();

private:
    Defaults &defaults_;
    bool useCacheFirstLaunch_ = true;
    qint64 maxCacheSize_ = defaultMaxCacheSize;
    bool checkDriveState_ = true;
    bool detectMissingItems_ = true;
    bool notifyPathUpdates_ = false;
};
