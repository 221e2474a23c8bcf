#include "platform/Defaults.h"
#include "platform/PropertyList.h"

#include "platform/SafeFile.h"

#include "SmallDisk.h"
#include "TempDir.h"
#include "WrittenVersions.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace {

QVariantMap readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PropertyList::decode(file.readAll()).value_or(QVariant()).toMap();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Values that take about `bytes` bytes in the file.
QVariantList filler(qint64 bytes)
{
    QVariantList paths;
    for (qint64 i = 0; i * 40 < bytes; ++i)
        paths.append(QStringLiteral("/home/user/Samples/Hidden %1.wav").arg(i, 10, 10, QLatin1Char('0')));
    return paths;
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
    // Named for the window, which tells the user where the copy went.
    ASSERT_TRUE(defaults.unreadableFileSetAside());
    EXPECT_EQ(*defaults.unreadableFileSetAside(), dir.filePath(aside.first()));

    TempDir fresh;
    EXPECT_FALSE(Defaults(fresh.filePath("defaults.plist")).unreadableFileSetAside());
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

// At quit the changes made under a batch reach the file in one write, whole, when the last batch
// ends; a change outside any batch is still written at once, and a batch that changes nothing
// writes nothing.
TEST(Defaults, ABatchDuringShutdownIsWrittenOnceWhenItEnds)
{
    TempDir dir;
    const QString path = dir.filePath("defaults.plist");
    Defaults defaults(path);
    defaults.set("active", QStringLiteral("left"));
    defaults.set("volume", 0.5);
    defaults.writeThroughFromNowOn();
    const WrittenVersions written(path);
    {
        const Defaults::Batch batch(defaults);
        defaults.set("active", QStringLiteral("target"));
        {
            const Defaults::Batch inner(defaults);
            defaults.set("volume", 0.25);
        }
        defaults.set("hidden", QVariantList{QStringLiteral("/a")});
        EXPECT_EQ(written.versions().size(), 0);
    }
    const QVariantMap target{{"active", QStringLiteral("target")}, {"volume", 0.25}, {"hidden", QVariantList{QStringLiteral("/a")}}};
    EXPECT_EQ(written.versions(), QList<QVariantMap>{target});

    defaults.remove("hidden");
    ASSERT_EQ(written.versions().size(), 2);
    EXPECT_FALSE(written.versions().last().contains("hidden"));
    {
        const Defaults::Batch unchanged(defaults);
        defaults.set("volume", 0.25);
    }
    EXPECT_EQ(written.versions().size(), 2);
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

// A disk that fills up, then has room again: the file keeps what it held, the user's changes
// stay in memory and reach the file with the next change once there is room.
TEST(Defaults, AFullDiskKeepsTheFileAndTheChangesAndReportsIt)
{
    SmallDisk disk(256 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "no right to mount a small disk here";
    const QString path = disk.filePath("defaults.plist");
    const QString ballast = disk.filePath("ballast");
    Defaults defaults(path);
    QSignalSpy failed(&defaults, &Defaults::saveFailed);
    defaults.set("collections", QByteArray(2 * 1024, 'c'));
    ASSERT_TRUE(defaults.flush());
    const QByteArray saved = bytesOf(path);

    // Something else takes all the room but 8 KiB: the new file, smaller than a write buffer,
    // only finds out when its bytes go to the disk.
    {
        QFile other(ballast);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (other.write(QByteArray(4096, 'b')) == 4096) {
        }
        ASSERT_TRUE(other.resize(other.size() - 8 * 1024));
    }
    const QVariantList hidden = filler(8 * 1024);
    defaults.set("hiddenPaths", hidden);
    EXPECT_FALSE(defaults.flush());
    EXPECT_EQ(bytesOf(path), saved);
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"ballast", "defaults.plist"}));
    ASSERT_TRUE(waitUntil([&] { return failed.size() == 1; }));
    EXPECT_EQ(failed.first().at(0).value<Defaults::SaveFailure>(), Defaults::SaveFailure::DiskFull);
    EXPECT_TRUE(failed.first().at(1).toString().contains(path));
    EXPECT_EQ(defaults.array("hiddenPaths"), hidden);

    ASSERT_TRUE(QFile::remove(ballast));
    defaults.set("volume", 0.5);
    ASSERT_TRUE(defaults.flush());
    const QVariantMap written = readFile(path);
    EXPECT_EQ(written.value("hiddenPaths").toList(), hidden);
    EXPECT_EQ(written.value("volume"), QVariant(0.5));
}

TEST(Defaults, AFolderThatCannotBeWrittenLosesNothingAndIsReported)
{
    const struct {
        SafeFile::Step step;
        int code;
        Defaults::SaveFailure failure;
    } cases[] = {
        {SafeFile::Step::Create, EROFS, Defaults::SaveFailure::ReadOnly},
        {SafeFile::Step::Create, EACCES, Defaults::SaveFailure::ReadOnly},
        {SafeFile::Step::Write, ENOSPC, Defaults::SaveFailure::DiskFull},
        {SafeFile::Step::Sync, EIO, Defaults::SaveFailure::Other},
    };
    SafeFile::FaultResetForTesting reset;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        TempDir dir;
        const QString path = dir.filePath("defaults.plist");
        Defaults defaults(path);
        QSignalSpy failed(&defaults, &Defaults::saveFailed);
        defaults.set("volume", 0.25);
        ASSERT_TRUE(defaults.flush());
        const QByteArray saved = bytesOf(path);

        SafeFile::setFaultForTesting([&](SafeFile::Step step, const QString &) { return step == c.step ? c.code : 0; });
        defaults.set("volume", 0.75);
        EXPECT_FALSE(defaults.flush());
        EXPECT_EQ(bytesOf(path), saved);
        ASSERT_TRUE(waitUntil([&] { return failed.size() == 1; }));
        EXPECT_EQ(failed.first().at(0).value<Defaults::SaveFailure>(), c.failure);
        EXPECT_TRUE(failed.first().at(1).toString().contains(path));
        EXPECT_EQ(defaults.real("volume"), 0.75);

        SafeFile::setFaultForTesting({});
        ASSERT_TRUE(defaults.flush()); // nothing new, but what failed is written now
        EXPECT_EQ(readFile(path).value("volume"), QVariant(0.75));
    }
}

TEST(Defaults, AReadOnlyDiskIsReportedAsSuch)
{
    SmallDisk disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "no right to mount a small disk here";
    const QString path = disk.filePath("defaults.plist");
    Defaults defaults(path);
    QSignalSpy failed(&defaults, &Defaults::saveFailed);
    defaults.set("volume", 0.25);
    ASSERT_TRUE(defaults.flush());
    ASSERT_TRUE(disk.makeReadOnly());
    defaults.set("volume", 0.75);
    EXPECT_FALSE(defaults.flush());
    ASSERT_TRUE(waitUntil([&] { return failed.size() == 1; }));
    EXPECT_EQ(failed.first().at(0).value<Defaults::SaveFailure>(), Defaults::SaveFailure::ReadOnly);
    EXPECT_EQ(readFile(path).value("volume"), QVariant(0.25));
}

// Changes are written by the store's own thread, never by the one that made them; storing what
// is already there, or nothing at all, writes nothing.
TEST(Defaults, WritesHappenOffTheCallersThreadAndOnlyForChanges)
{
    TempDir dir;
    const QString path = dir.filePath("defaults.plist");
    SafeFile::FaultResetForTesting reset;
    std::atomic<int> writes = 0;
    std::atomic<bool> onCaller = false;
    const Qt::HANDLE caller = QThread::currentThreadId();
    SafeFile::setFaultForTesting([&](SafeFile::Step step, const QString &) {
        if (step == SafeFile::Step::Create) {
            ++writes;
            if (QThread::currentThreadId() == caller)
                onCaller = true;
        }
        return 0;
    });
    {
        Defaults defaults(path);
        defaults.setSaveDelay(0);
        defaults.set("flag", true);
        defaults.set("list", QVariantList{QStringLiteral("a"), QVariantMap{{QStringLiteral("n"), qint64(1)}}});
        ASSERT_TRUE(waitUntil([&] { return readFile(path).contains("list"); }));
        EXPECT_FALSE(onCaller);
        EXPECT_TRUE(defaults.flush());
    }
    const int first = writes;
    {
        Defaults defaults(path);
        defaults.setSaveDelay(0);
        defaults.set("flag", true);
        defaults.set("list", QVariantList{QStringLiteral("a"), QVariantMap{{QStringLiteral("n"), 1}}});
        defaults.remove("missing");
        defaults.writeThroughFromNowOn();
        QCoreApplication::processEvents();
        EXPECT_EQ(writes, first);
        // The same number as another type is a change.
        defaults.set("flag", qint64(1));
        EXPECT_EQ(writes, first + 1);
        EXPECT_EQ(readFile(path).value("flag"), QVariant(qint64(1)));
    }
    EXPECT_EQ(writes, first + 1);
}

// The copy of an unreadable value is written by the writer, never by the thread that writes
// over the value, and before the file loses the value; without a copy the writes over it are
// undone and told once.
TEST(Defaults, AnUnreadableValueIsKeptAsideByTheWriterBeforeTheFileLosesIt)
{
    for (const bool copyPossible : {true, false}) {
        SCOPED_TRACE(copyPossible ? "copy possible" : "no copy possible");
        TempDir dir;
        const QString path = dir.filePath("defaults.plist");
        const QVariant old = QVariantList{QStringLiteral("/good"), qint64(7)};
        {
            Defaults first(path);
            first.set("list", old);
            ASSERT_TRUE(first.flush());
        }
        Defaults defaults(path);
        defaults.setSaveDelay(0);
        std::atomic<QThread *> keptOn = nullptr;
        QVariant fileThen;
        QVariant keptValue;
        defaults.markUnreadable("list", "is odd", [&](const QString &, const QVariant &stored) {
            keptOn = QThread::currentThread();
            fileThen = readFile(path).value("list");
            keptValue = stored;
            return copyPossible ? std::optional<QString>(dir.filePath("aside")) : std::nullopt;
        });
        QSignalSpy heldBack(&defaults, &Defaults::keysHeldBack);
        defaults.set("list", QStringList{"/good"});
        defaults.set("list", QStringList{"/good", "/new"});
        defaults.set("other", true);
        ASSERT_TRUE(defaults.flush());
        EXPECT_NE(keptOn.load(), nullptr);
        EXPECT_NE(keptOn.load(), QThread::currentThread());
        EXPECT_EQ(fileThen, old);
        EXPECT_EQ(keptValue, old);
        EXPECT_EQ(readFile(path).value("other"), true);
        if (copyPossible) {
            EXPECT_FALSE(defaults.isHeldBack("list"));
            EXPECT_EQ(defaults.object("list"), (QVariantList{"/good", "/new"}));
            EXPECT_EQ(readFile(path).value("list"), (QVariantList{"/good", "/new"}));
            EXPECT_EQ(heldBack.count(), 0);
        } else {
            EXPECT_TRUE(defaults.isHeldBack("list"));
            EXPECT_EQ(defaults.object("list"), old);
            EXPECT_EQ(readFile(path).value("list"), old);
            EXPECT_EQ(heldBack.count(), 1);
            defaults.set("list", QStringList{"/later"});
            ASSERT_TRUE(defaults.flush());
            EXPECT_EQ(defaults.object("list"), old);
            EXPECT_EQ(heldBack.count(), 1);
        }
    }
}
