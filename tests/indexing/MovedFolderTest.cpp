// A folder moved below a root, found by the start-up library check or by the quick refresh,
// takes the user's data along: BPM and key values, cleared marks, tags, hidden and skipped states.
#include "IndexManagerHarness.h"
#include "PathLists.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One root, Lib/Drums:  Kicks/k1.wav  Kicks/Deep/k2.wav  Existing/e.wav
struct MoveHarness : IndexManagerHarness {
    QString root = dir.makeDir(QStringLiteral("Lib/Drums"));
    QUuid tag;

    MoveHarness()
    {
        for (const char *file : {"Lib/Drums/Kicks/k1.wav", "Lib/Drums/Kicks/Deep/k2.wav", "Lib/Drums/Existing/e.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        settings.addRoot(root, 0);
        start();
        manager->startFullIndex(settings, false);
        settle();

        // Something in every table that follows a move, all of it at or below Kicks.
        const QString kicks = at("Kicks");
        tag = tags.appendNewTag();
        tags.renameTag(tag, QStringLiteral("Punchy"));
        tags.setTag(tag, true, {kicks});
        tags.setTag(tag, false, {kicks + QStringLiteral("/Deep")});
        overrides.setBPM(120, {kicks + QStringLiteral("/k1.wav")});
        overrides.setKey(QStringLiteral("Am"), {kicks});
        overrides.setClearedBPMPaths({kicks + QStringLiteral("/Deep")});
        overrides.setClearedKeyPaths({kicks + QStringLiteral("/Deep/k2.wav")});
        hidden.setHidden(true, {kicks + QStringLiteral("/k1.wav")});
        hidden.setSkipped(true, {kicks + QStringLiteral("/Deep")});
        hidden.setNestedSkipExempt(true, {kicks});
        letTheClockMove();
    }

    QString at(const QString &relative) const { return root + u'/' + relative; }

    // Every path of the user's data, named by its table, with the root cut off.
    QStringList userData() const
    {
        QStringList lines;
        const auto add = [&](const char *table, const QString &path) {
            lines.append(QString::fromUtf8(table) + u' ' + (path.startsWith(root) ? path.mid(root.size()) : path));
        };
        for (auto entry = overrides.bpmOverrides().cbegin(); entry != overrides.bpmOverrides().cend(); ++entry)
            add("bpm", entry.key());
        for (auto entry = overrides.keyOverrides().cbegin(); entry != overrides.keyOverrides().cend(); ++entry)
            add("key", entry.key());
        for (const QString &path : overrides.clearedBPMPaths())
            add("cleared-bpm", path);
        for (const QString &path : overrides.clearedKeyPaths())
            add("cleared-key", path);
        for (auto entry = tags.assignments().cbegin(); entry != tags.assignments().cend(); ++entry)
            add("tag", entry.key());
        for (auto entry = tags.exclusions().cbegin(); entry != tags.exclusions().cend(); ++entry)
            add("tag-excluded", entry.key());
        for (const QString &path : hidden.hiddenPaths())
            add("hidden", path);
        for (const QString &path : hidden.skippedPaths())
            add("skipped", path);
        for (const QString &path : hidden.nestedSkipExemptPaths())
            add("skip-exempt", path);
        return sorted(lines);
    }
};

} // namespace

TEST(MovedFolder, TheUsersDataFollowsAFolderMovedIntoAnExistingOrANewFolder)
{
    const char *destinations[] = {
        "Existing", // indexed already
        "New", // made after the index
        "New/Deeper", // two levels made after the index
    };
    for (const bool startUp : {true, false}) {
        for (const char *destination : destinations) {
            SCOPED_TRACE(std::string(destination) + (startUp ? " (start-up check)" : " (quick refresh)"));
            MoveHarness h;
            const QString moved = h.at(QString::fromUtf8(destination) + QStringLiteral("/Kicks"));
            QStringList expected = h.userData();
            expected.replaceInStrings(QStringLiteral(" /Kicks"),
                                      QStringLiteral(" /") + QString::fromUtf8(destination) + QStringLiteral("/Kicks"));
            expected = sorted(expected);

            ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
            ASSERT_TRUE(QDir().rename(h.at("Kicks"), moved));
            if (startUp) {
                h.start();
                QSignalSpy checked(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);
                h.manager->loadOrSync(h.settings, false);
                ASSERT_TRUE(checked.wait(5000));
            } else {
                ASSERT_TRUE(h.manager->quickRefresh(h.settings));
            }
            h.settle();

            EXPECT_EQ(h.userData(), expected);
            const CacheIndexStore &store = h.manager->loadedStore();
            EXPECT_TRUE(store.fileInfo(moved + QStringLiteral("/Deep/k2.wav")));
            EXPECT_FALSE(store.fileInfo(h.at("Kicks/k1.wav")));
            EXPECT_FALSE(store.directoryInfo(h.at("Kicks")));
        }
    }
}
