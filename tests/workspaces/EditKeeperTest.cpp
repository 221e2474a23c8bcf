#include "workspaces/EditKeeper.h"

#include "workspaces/SameStoredValue.h"
#include "workspaces/WorkspaceWorker.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

QVariantList pathList(int count, const QString &last = QStringLiteral("/Samples/last.wav"))
{
    QVariantList paths;
    for (int i = 0; i + 1 < count; ++i)
        paths.append(QStringLiteral("/Samples/%1.wav").arg(i));
    paths.append(last);
    return paths;
}

// A keeper over live values the test hands out, one map a look, whose writes are recorded.
struct Keeper {
    WorkspaceWorker worker;
    QList<QVariantMap> looks;
    qsizetype looked = 0;
    bool writesFail = false;
    std::mutex mutex;
    QList<QVariantMap> written; // under mutex: written on the worker
    EditKeeper keeper{worker,
                      [this] { return looks.value(std::min(looked++, looks.size() - 1)); },
                      [this](const QString &, const QVariantMap &values) {
                          std::lock_guard lock(mutex);
                          written.append(values);
                          return !writesFail;
                      }};

    std::optional<bool> keep(const QVariantMap &saved)
    {
        std::optional<bool> outcome;
        keeper.keepEditsThen(QStringLiteral("/nowhere/left.plim"), saved, [&](bool done) { outcome = done; });
        waitUntil([&] { return outcome.has_value(); });
        worker.finishAll();
        return outcome;
    }
};

} // namespace

// Equal values count as unchanged whatever their storage: a text made from a literal, an empty
// text, bytes or a list built again. A shared copy is the same at once; anything else is told
// apart by what it holds, types included.
TEST(EditKeeper, StoredValuesAreComparedByWhatTheyHold)
{
    const QVariantList shared = pathList(800);
    struct Case {
        const char *what;
        QVariant a, b;
        bool same;
    };
    const Case cases[] = {
        {"literal and built text", QStringLiteral("collection"), QString::fromUtf8("collection"), true},
        {"two literals", QStringLiteral("A"), QStringLiteral("A"), true},
        {"empty texts", QString(), QString(""), true},
        {"empty bytes", QByteArray(), QByteArray(""), true},
        {"bytes built again", QByteArray("bookmarks"), QByteArray::fromStdString("bookmarks"), true},
        {"one shared list", shared, shared, true},
        {"a list built again", pathList(800), pathList(800), true},
        {"a table built again", QVariantMap{{"a", QVariantList{1, QStringLiteral("x")}}},
         QVariantMap{{"a", QVariantList{1, QString::fromUtf8("x")}}}, true},
        {"nothing stored", QVariant(), QVariant(), true},
        {"other text", QStringLiteral("A"), QStringLiteral("B"), false},
        {"a list whose last item differs", pathList(800), pathList(800, "/Samples/other.wav"), false},
        {"a list one longer", pathList(800), pathList(801), false},
        {"a table that differs inside", QVariantMap{{"a", QVariantList{1}}}, QVariantMap{{"a", QVariantList{2}}}, false},
        {"a flag is not a number", true, qint64(1), false},
        {"stored and not stored", QString(), QVariant(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sameStoredValue(c.a, c.b), c.same);
        EXPECT_EQ(sameStoredValue(c.b, c.a), c.same);
    }
}

// Nothing is written when the values only look new; a change is written once; a value that
// changes at every look is written a bounded number of times, and the action goes on; a write
// that fails stops it.
TEST(EditKeeper, WritesWhatChangedAndEndsEvenIfAValueKeepsChanging)
{
    const QVariantMap saved{{"hotkeyMode", QStringLiteral("B")}, {"HiddenFilePaths", pathList(1000)}, {"bookmarks", QByteArray()}};
    const QVariantMap equal{{"hotkeyMode", QString::fromUtf8("B")}, {"HiddenFilePaths", pathList(1000)}, {"bookmarks", QByteArray("")}};
    QVariantMap edited = equal;
    edited.insert("volume", 0.9);
    // Not a backed-up key: not the workspace's.
    QVariantMap foreign = equal;
    foreign.insert("PLIMCacheLastUpdate", 3.0);
    {
        Keeper k;
        k.looks = {equal};
        EXPECT_EQ(k.keep(saved), true);
        EXPECT_TRUE(k.written.isEmpty());
        k.looks = {foreign};
        EXPECT_EQ(k.keep(saved), true);
        EXPECT_TRUE(k.written.isEmpty());
    }
    {
        Keeper k;
        k.looks = {edited};
        EXPECT_EQ(k.keep(saved), true);
        EXPECT_EQ(k.written, QList<QVariantMap>{edited});
    }
    {
        Keeper k;
        for (int round = 0; round < 10; ++round) {
            QVariantMap look = saved;
            look.insert("volume", round / 10.0);
            k.looks.append(look);
        }
        EXPECT_EQ(k.keep(saved), true);
        ASSERT_EQ(k.written.size(), EditKeeper::maxRounds);
        EXPECT_EQ(k.written.last(), k.looks.at(EditKeeper::maxRounds - 1));
    }
    {
        Keeper k;
        k.writesFail = true;
        k.looks = {edited};
        EXPECT_EQ(k.keep(saved), false);
        EXPECT_EQ(k.written.size(), 1);
    }
}
