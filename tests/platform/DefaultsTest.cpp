#include "platform/Defaults.h"
#include "platform/PropertyList.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QVariantMap readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PropertyList::decode(file.readAll()).value_or(QVariant()).toMap();
}

} // namespace

TEST(Defaults, TypedReadsTreatOtherTypesAsAbsent)
{
    TempDir dir;
    Defaults defaults(dir.filePath("defaults.plist"));
    defaults.set("flag", true);
    defaults.set("count", 3);
    defaults.set("volume", 0.5f);
    defaults.set("name", QStringLiteral("x"));
    defaults.set("blob", QByteArray("abc"));

    EXPECT_EQ(defaults.boolValue("flag"), true);
    EXPECT_EQ(defaults.integer("count"), 3);
    EXPECT_EQ(defaults.real("volume"), 0.5);
    EXPECT_EQ(defaults.string("name"), QStringLiteral("x"));
    EXPECT_EQ(defaults.data("blob"), QByteArray("abc"));

    EXPECT_FALSE(defaults.integer("flag"));
    EXPECT_FALSE(defaults.boolValue("count"));
    EXPECT_FALSE(defaults.real("count"));
    EXPECT_FALSE(defaults.data("name"));
    EXPECT_FALSE(defaults.boolValue("missing"));

    defaults.set("name", QVariant());
    EXPECT_FALSE(defaults.contains("name"));
    defaults.remove("count");
    EXPECT_FALSE(defaults.contains("count"));
}

TEST(Defaults, ChangesReachTheFileSoonAndSurviveANewStore)
{
    TempDir dir;
    const QString path = dir.filePath("sub/defaults.plist");
    {
        Defaults defaults(path);
        defaults.setSaveDelay(0);
        defaults.set("selectedGroup", -3);
        defaults.set("list", QVariantList{QStringLiteral("a"), qint64(2)});
        ASSERT_TRUE(waitUntil([&] { return readFile(path).contains("list"); }));
        defaults.set("late", true); // written by the destructor
    }
    Defaults reopened(path);
    EXPECT_EQ(reopened.integer("selectedGroup"), -3);
    EXPECT_EQ(reopened.array("list"), (QVariantList{QStringLiteral("a"), qint64(2)}));
    EXPECT_EQ(reopened.boolValue("late"), true);
    // The file is replaced whole: no temporary files are left beside it.
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files), QStringList{"defaults.plist"});
}

TEST(Defaults, CorruptFileIsSetAsideAndAFreshStoreStarts)
{
    TempDir dir;
    const QString path = dir.writeFile("defaults.plist", "this is not a property list");
    Defaults defaults(path);
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({"defaults.plist.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("this is not a property list"));

    defaults.set("volume", 0.25);
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(readFile(path).value("volume"), QVariant(0.25));
}
