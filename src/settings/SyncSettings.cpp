#include "settings/SyncSettings.h"

#include "platform/Defaults.h"
#include "platform/StoredRead.h"

namespace {

const QString kUseCacheFirstLaunch = QStringLiteral("UseCacheFirstLaunch");
const QString kMaxCacheSize = QStringLiteral("MaxCacheSize");
const QString kCheckDriveState = QStringLiteral("CheckDriveState");
const QString kDetectMissingItems = QStringLiteral("DetectMissingItems");
const QString kNotifyPathUpdates = QStringLiteral("NotifyPathUpdates");
// Older versions: one flag for both checks, read as their fallback and left in place.
const QString kCheckMissingFilesOnLaunch = QStringLiteral("CheckMissingFilesOnLaunch");
// Older versions: no longer read by anything.
const QString kNotifyNewFiles = QStringLiteral("NotifyNewFiles");
const QString kAcknowledgedNewPaths = QStringLiteral("AcknowledgedNewPaths");

} // namespace

SyncSettings::SyncSettings(Defaults &defaults, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
{
    defaults_.remove(kNotifyNewFiles);
    defaults_.remove(kAcknowledgedNewPaths);
    reload();
}

SyncSettings &SyncSettings::shared()
{
    static SyncSettings *instance = new SyncSettings(Defaults::standard());
    return *instance;
}

void SyncSettings::setUseCacheFirstLaunch(bool value)
{
    useCacheFirstLaunch_ = value;
    emit useCacheFirstLaunchChanged();
}

void SyncSettings::setMaxCacheSize(qint64 value)
{
    maxCacheSize_ = value;
    emit maxCacheSizeChanged();
}

void SyncSettings::setCheckDriveState(bool value)
{
    checkDriveState_ = value;
    emit checkDriveStateChanged();
}

void SyncSettings::setDetectMissingItems(bool value)
{
    detectMissingItems_ = value;
    emit detectMissingItemsChanged();
}

void SyncSettings::setNotifyPathUpdates(bool value)
{
    notifyPathUpdates_ = value;
    emit notifyPathUpdatesChanged();
}

void SyncSettings::reload()
{
    // A key holding a value of another type counts as absent, and is kept aside before the next
    // save writes over it. The older flag is never written, so it is only read.
    const bool legacyChecks = defaults_.boolValue(kCheckMissingFilesOnLaunch).value_or(true);
    setUseCacheFirstLaunch(StoredRead::boolValue(defaults_, kUseCacheFirstLaunch).value_or(true));
    setMaxCacheSize(StoredRead::integer(defaults_, kMaxCacheSize).value_or(defaultMaxCacheSize));
    setCheckDriveState(StoredRead::boolValue(defaults_, kCheckDriveState).value_or(legacyChecks));
    setDetectMissingItems(StoredRead::boolValue(defaults_, kDetectMissingItems).value_or(legacyChecks));
    setNotifyPathUpdates(StoredRead::boolValue(defaults_, kNotifyPathUpdates).value_or(false));
}

void SyncSettings::resetToDefaults()
{
    setCheckDriveState(true);
    setDetectMissingItems(true);
    setNotifyPathUpdates(false);
    save();
}

void SyncSettings::save()
{
    defaults_.set(kUseCacheFirstLaunch, useCacheFirstLaunch_);
    defaults_.set(kMaxCacheSize, maxCacheSize_);
    defaults_.set(kCheckDriveState, checkDriveState_);
    defaults_.set(kDetectMissingItems, detectMissingItems_);
    defaults_.set(kNotifyPathUpdates, notifyPathUpdates_);
}
