// A folder moved below a root, found by the start-up library check or by the quick refresh,
// takes the user's data along: BPM and key values, cleared marks, tags, hidden and skipped states.
#include "IndexManagerHarness.h"
#include "PathLists.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One root, Lib:  Drums/Kicks/k1.wav  Drums/Kicks/Deep/k2.wav  Drums/Existing/e.wav  Snares/s.wav
// With a second collection, its root Samples is a link to Lib: the same folders through another path.
struct MoveHarness : IndexManagerHarness {
    // Base of every relative path here: at() puts it in front, and userData() cuts it off again.
    QString root = dir.makeDir(QStringLiteral("Lib"));
    // Only a path at this point. The link itself is made in the constructor, and only when
    // twoRoots is set.
    QString linkRoot = path(QStringLiteral("Samples"));
    QUuid tag;

    explicit MoveHarness(bool twoRoots)
    {
        for (const char *file :
             {"Lib/Drums/Kicks/k1.wav", "Lib/Drums/Kicks/Deep/k2.wav", "Lib/Drums/Existing/e.wav", "Lib/Snares/s.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        settings.addRoot(root, 0);
        if (twoRoots) {
            // A relative link target is resolved from the folder that holds the link, so "Lib"
            // means the folder beside Samples.
            EXPECT_EQ(::symlink("Lib", QFile::encodeName(linkRoot).constData()), 0);
            settings.addGroup(QStringLiteral("Through a link"), {});
            settings.addRoot(linkRoot, 1);
        }
        start();
        // The index has to know the old places before a test moves anything; otherwise no folder
        // could be recognised as moved.
        manager->startFullIndex(settings, false);
        settle();

        // Something in every table that follows a move, most of it at or below Kicks.
        const QString kicks = at("Drums/Kicks");
        tag = tags.appendNewTag();
        tags.renameTag(tag, QStringLiteral("Punchy"));
        // e.wav lies outside Kicks, so its entry shows that a move leaves other data alone. It
        // changes only in the case that renames Drums itself.
        tags.setTag(tag, true, {kicks, at("Drums/Existing/e.wav")});
        // An entry for a folder inside another folder with entries. When Deep and Kicks part, the
        // two have to end up in different places.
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
        // Lines look like "bpm Drums/Kicks/k1.wav" and carry the key alone, not the BPM or key
        // value. A path outside root, such as one through linkRoot, stays whole and so shows up as
        // a difference.
        const auto add = [&](const char *table, const QString &path) {
            lines.append(QString::fromUtf8(table) + u' ' + (path.startsWith(root) ? path.mid(root.size() + 1) : path));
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
        // Sorted so that the comparison doesn't depend on the order in which the tables are
        // walked.
        return sorted(lines);
    }
};

struct Rewrite {
    const char *from; // below the root
    const char *to;
};

// The path with the first rewrite whose old folder holds it applied.
QString rewritten(const QString &path, const QList<Rewrite> &rewrites)
{
    // The first match wins, so order matters. With Drums/Kicks to Perc/Kicks ahead of Drums to
    // Drums2, k1.wav goes to Perc/Kicks/k1.wav and e.wav to Drums2/Existing/e.wav. The other way
    // round, k1.wav would wrongly go to Drums2/Kicks.
    for (const Rewrite &rewrite : rewrites) {
        const QString from = QString::fromUtf8(rewrite.from);
        // The added slash keeps Drums/Kicks from matching a sibling such as Drums/Kicks2. The rest
        // of the path keeps its leading slash, and is empty for the folder itself.
        if (path == from || path.startsWith(from + u'/'))
            return QString::fromUtf8(rewrite.to) + path.mid(from.size());
    }
    return path;
}

} // namespace

// Runs each case twice, once per way of finding the move, with a fresh harness each time. The
// expected data is worked out from the entries before the move and compared with those after it.
TEST(MovedFolder, TheUsersDataFollowsEveryFolderFoundAtANewPlace)
{
    struct Case {
        const char *name;
        bool twoRoots;
        QList<QStringList> steps; // "mv from to" (the new parent made as needed), "rm folder"
        QList<Rewrite> moves; // where the user's data goes, a folder before the folders holding it
    };
    // Each case has to move both k1.wav and k2.wav, because the checks at the end want both gone
    // from their old paths. Data below a deleted folder that has no rewrite, such as the tag on
    // e.wav, is expected to stay under its old path.
    const Case cases[] = {
        {"into a folder indexed already", false, {{"mv", "Drums/Kicks", "Drums/Existing/Kicks"}},
         {{"Drums/Kicks", "Drums/Existing/Kicks"}}},
        {"into a folder made since", false, {{"mv", "Drums/Kicks", "Drums/New/Kicks"}}, {{"Drums/Kicks", "Drums/New/Kicks"}}},
        {"into two levels made since", false, {{"mv", "Drums/Kicks", "Drums/New/Deeper/Kicks"}},
         {{"Drums/Kicks", "Drums/New/Deeper/Kicks"}}},
        {"out of its parent into a new folder, the parent deleted", false,
         {{"mv", "Drums/Kicks", "Perc/Kicks"}, {"rm", "Drums"}}, {{"Drums/Kicks", "Perc/Kicks"}}},
        {"out of its parent into an indexed folder, the parent deleted", false,
         {{"mv", "Drums/Kicks", "Snares/Kicks"}, {"rm", "Drums"}}, {{"Drums/Kicks", "Snares/Kicks"}}},
        {"out of its parent, the parent renamed", false, {{"mv", "Drums/Kicks", "Perc/Kicks"}, {"mv", "Drums", "Drums2"}},
         {{"Drums/Kicks", "Perc/Kicks"}, {"Drums", "Drums2"}}},
        {"two levels parted, their parent deleted", false,
         {{"mv", "Drums/Kicks/Deep", "Perc/Deep"}, {"mv", "Drums/Kicks", "Tops/Kicks"}, {"rm", "Drums"}},
         {{"Drums/Kicks/Deep", "Perc/Deep"}, {"Drums/Kicks", "Tops/Kicks"}}},
        {"two roots, renamed in place", true, {{"mv", "Drums/Kicks", "Drums/Kicks2"}}, {{"Drums/Kicks", "Drums/Kicks2"}}},
        {"two roots, into a folder made since", true, {{"mv", "Drums/Kicks", "Drums/New/Kicks"}},
         {{"Drums/Kicks", "Drums/New/Kicks"}}},
        {"two roots, out of its parent, the parent deleted", true,
         {{"mv", "Drums/Kicks", "Perc/Kicks"}, {"rm", "Drums"}}, {{"Drums/Kicks", "Perc/Kicks"}}},
    };
    for (const bool startUp : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (startUp ? " (start-up check)" : " (quick refresh)"));
            MoveHarness h(c.twoRoots);
            QStringList expected;
            for (const QString &line : h.userData()) {
                // Table names hold no space, so the first one ends the name. When the two levels
                // part, "cleared-bpm Drums/Kicks/Deep" becomes "cleared-bpm Perc/Deep".
                const qsizetype space = line.indexOf(u' ');
                expected.append(line.left(space + 1) + rewritten(line.mid(space + 1), c.moves));
            }
            // Rewritten paths may sort differently, so the list is put in order again to match
            // userData().
            expected = sorted(expected);

            for (const QStringList &step : c.steps) {
                if (step[0] == QStringLiteral("rm")) {
                    ASSERT_TRUE(QDir(h.at(step[1])).removeRecursively());
                } else {
                    // rename() doesn't make missing parents. Only the parent is made, here Perc
                    // for Perc/Kicks, since the target itself must not exist yet.
                    ASSERT_TRUE(QDir().mkpath(QFileInfo(h.at(step[2])).path()));
                    ASSERT_TRUE(QDir().rename(h.at(step[1]), h.at(step[2])));
                }
            }
            if (startUp) {
                h.start();
                // Made after start() so that it watches the manager in use from then on, and
                // before loadOrSync() starts the check. wait() then runs the event loop until the
                // signal comes, for five seconds at most.
                QSignalSpy checked(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);
                h.manager->loadOrSync(h.settings, false);
                ASSERT_TRUE(checked.wait(5000));
            } else {
                ASSERT_TRUE(h.manager->quickRefresh(h.settings));
            }
            h.settle();

            // Whole lists are compared, so an entry left behind at the old path fails as surely as
            // a lost one. Joined into one string, both lists print readably on failure.
            EXPECT_EQ(h.userData().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
            // The index follows the disk, through each root.
            const CacheIndexStore &store = h.manager->loadedStore();
            // With two roots, the same move has to show under Lib and under Samples, although the
            // disk changed only once.
            for (const QString &root : c.twoRoots ? QStringList{h.root, h.linkRoot} : QStringList{h.root}) {
                for (const char *file : {"Drums/Kicks/k1.wav", "Drums/Kicks/Deep/k2.wav"}) {
                    EXPECT_TRUE(store.fileInfo(root + u'/' + rewritten(QString::fromUtf8(file), c.moves))) << file;
                    EXPECT_FALSE(store.fileInfo(root + u'/' + QString::fromUtf8(file))) << file;
                }
            }
        }
    }
}
