/*
 * Tests the sync settings against a fresh defaults file: reading applies fallbacks, setters change
 * memory only, and save or resetToDefaults writes. reload throws away what was assigned but not
 * saved. One older key, CheckMissingFilesOnLaunch, still feeds two newer ones, so the order of
 * lookup matters: the own key, then the older one, then the built-in default.
 */
#include "platform/Defaults.h"
#include "settings/SyncSettings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>

// dir is declared first because the defaults file lies in it; members are destroyed in reverse, so
// the defaults go before the folder.
class SyncSettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Defaults> defaults = std::make_unique<Defaults>(dir.filePath("defaults.plist"));
};

TEST_F(SyncSettingsTest, DefaultsWhenNothingIsStored)
{
    SyncSettings settings(*defaults);
    EXPECT_TRUE(settings.useCacheFirstLaunch());
    // 100 MiB, that is 100 * 1024 * 1024 bytes.
    EXPECT_EQ(settings.maxCacheSize(), 104857600);
    EXPECT_TRUE(settings.checkDriveState());
    EXPECT_TRUE(settings.detectMissingItems());
    EXPECT_FALSE(settings.notifyPathUpdates());
    EXPECT_FALSE(defaults->contains("UseCacheFirstLaunch")); // nothing written back
}

TEST_F(SyncSettingsTest, LegacyFlagIsTheFallbackOfBothChecksAndStays)
{
    defaults->set("CheckMissingFilesOnLaunch", false);
    SyncSettings settings(*defaults);
    EXPECT_FALSE(settings.checkDriveState());
    EXPECT_FALSE(settings.detectMissingItems());
    settings.save();
    EXPECT_EQ(defaults->boolValue("CheckDriveState"), false);
    EXPECT_EQ(defaults->boolValue("DetectMissingItems"), false);
    EXPECT_EQ(defaults->boolValue("CheckMissingFilesOnLaunch"), false);

    // With its own key stored, the first check ignores the older false; the second, its key
    // removed, falls back to it and reads false where the plain default is true.
    defaults->set("CheckDriveState", true);
    defaults->remove("DetectMissingItems");
    settings.reload();
    EXPECT_TRUE(settings.checkDriveState());
    EXPECT_FALSE(settings.detectMissingItems());
}

TEST_F(SyncSettingsTest, CreationRemovesRetiredKeysAndIgnoresWrongTypes)
{
    defaults->set("NotifyNewFiles", true);
    defaults->set("AcknowledgedNewPaths", QVariantList{"/a"});
    // A string where a flag belongs and 12.5 where a whole number belongs are read as if absent,
    // hence true and 104857600 below.
    defaults->set("UseCacheFirstLaunch", QStringLiteral("no"));
    defaults->set("MaxCacheSize", 12.5);
    defaults->set("NotifyPathUpdates", true);
    SyncSettings settings(*defaults);
    EXPECT_FALSE(defaults->contains("NotifyNewFiles"));
    EXPECT_FALSE(defaults->contains("AcknowledgedNewPaths"));
    EXPECT_TRUE(settings.useCacheFirstLaunch());
    EXPECT_EQ(settings.maxCacheSize(), 104857600);
    EXPECT_TRUE(settings.notifyPathUpdates());

    // reload neither removes nor writes.
    defaults->set("NotifyNewFiles", true);
    settings.reload();
    EXPECT_TRUE(defaults->contains("NotifyNewFiles"));
}

TEST_F(SyncSettingsTest, AssignmentsAreStoredOnlyBySave)
{
    SyncSettings settings(*defaults);
    settings.setMaxCacheSize(5);
    settings.setNotifyPathUpdates(true);
    settings.reload();
    EXPECT_EQ(settings.maxCacheSize(), 104857600);
    EXPECT_FALSE(settings.notifyPathUpdates());

    // Assigned anew because the reload dropped the first values.
    settings.setMaxCacheSize(5);
    settings.setUseCacheFirstLaunch(false);
    settings.setNotifyPathUpdates(true);
    settings.setCheckDriveState(false);
    settings.save();
    EXPECT_EQ(defaults->integer("MaxCacheSize"), 5);
    EXPECT_EQ(defaults->boolValue("UseCacheFirstLaunch"), false);
}

TEST_F(SyncSettingsTest, ResetToDefaultsKeepsTheCacheSettings)
{
    SyncSettings settings(*defaults);
    settings.setUseCacheFirstLaunch(false);
    settings.setMaxCacheSize(7);
    settings.setCheckDriveState(false);
    settings.setDetectMissingItems(false);
    settings.setNotifyPathUpdates(true);
    settings.resetToDefaults();
    EXPECT_FALSE(settings.useCacheFirstLaunch());
    EXPECT_EQ(settings.maxCacheSize(), 7);
    EXPECT_TRUE(settings.checkDriveState());
    EXPECT_TRUE(settings.detectMissingItems());
    EXPECT_FALSE(settings.notifyPathUpdates());
    // No save was called: the reset stores by itself, and the cache flag assigned before it is
    // written along.
    EXPECT_EQ(defaults->boolValue("UseCacheFirstLaunch"), false);
    EXPECT_EQ(defaults->boolValue("CheckDriveState"), true);
    EXPECT_EQ(defaults->boolValue("NotifyPathUpdates"), false);
}
