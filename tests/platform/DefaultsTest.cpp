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
    // A number is a number: a whole count reads as a real, a whole real as an integer.
    EXPECT_EQ(defaults.real("count"), 3.0);
    defaults.set("whole", 2.0);
    EXPECT_EQ(defaults.integer("whole"), 2);
    EXPECT_FALSE(defaults.integer("volume"));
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

// The delayed saves encode and write on workers while changes go on: however their writes and
// explicit flushes interleave, an older copy never replaces a newer one in the file.
TEST(Defaults, BackgroundSavesNeverLetAnOlderCopyWin)
{
    TempDir dir;
    const QString path = dir.filePath("defaults.plist");
    QVariantList big;
    for (int i = 0; i < 20000; ++i)
        big.append(QStringLiteral("entry %1").arg(i));
    {
        Defaults defaults(path);
        defaults.setSaveDelay(0);
        defaults.set("big", big);
        for (qint64 round = 1; round <= 30; ++round) {
            defaults.set("round", round);
            QCoreApplication::processEvents();
            if (round % 10 == 0) {
                ASSERT_TRUE(defaults.flush());
                EXPECT_EQ(readFile(path).value("round"), QVariant(round));
            }
        }
        defaults.set("round", qint64(31));
        QCoreApplication::processEvents(); // a worker takes this copy; the destructor overtakes it
        defaults.set("last", true);
    }
    const QVariantMap stored = readFile(path);
    EXPECT_EQ(stored.value("round"), QVariant(qint64(31)));
    EXPECT_EQ(stored.value("last"), QVariant(true));
    EXPECT_EQ(stored.value("big").toList().size(), big.size());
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

TEST(Defaults, EveryWriteDuringShutdownReachesTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("defaults.plist");
    Defaults defaults(path);
    defaults.set("volume", 0.5);
    defaults.writeThroughFromNowOn();
    EXPECT_EQ(readFile(path).value("volume"), QVariant(0.5));
    // A quit handler that runs afterwards (the player's pending volume) and one more change:
    // no event loop runs any more, both are in the file.
    defaults.set("volume", 0.75);
    EXPECT_EQ(readFile(path).value("volume"), QVariant(0.75));
    defaults.remove("volume");
    EXPECT_FALSE(readFile(path).contains("volume"));
}

TEST(Defaults, DeeplyNestedFileIsSetAside)
{
    TempDir dir;
    const QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>"
        + QByteArray("<array>").repeated(100000) + QByteArray("</array>").repeated(100000) + "</dict></plist>";
    const QString path = dir.writeFile("defaults.plist", deep);
    Defaults defaults(path);
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"defaults.plist.unreadable-*"}, QDir::Files).size(), 1);
}
