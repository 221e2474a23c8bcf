// What the start-up library check and the quick refresh make of a change below a root is what a
// full walk of the changed tree gives, and what the saved cache gives after a restart.
#include "IndexManagerHarness.h"
#include "PathLists.h"
#include "library/scan/DirectoryListing.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

bool makeLink(const char *target, const QString &at)
{
    return ::symlink(target, QFile::encodeName(at).constData()) == 0;
}

// Lib/Root/kick.wav  Lib/Root/Drums/snare.wav  Lib/Root/Locked/hat.wav, indexed with one root:
// the folder itself, or the link Lib/Linked to it.
struct AgreementHarness : IndexManagerHarness {
    QString root;

    explicit AgreementHarness(bool linkedRoot)
    {
        root = dir.makeDir(QStringLiteral("Lib/Root"));
        for (const char *file : {"Lib/Root/kick.wav", "Lib/Root/Drums/snare.wav", "Lib/Root/Locked/hat.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        if (linkedRoot) {
            root = dir.filePath(QStringLiteral("Lib/Linked"));
            EXPECT_TRUE(makeLink("Root", root));
        }
        settings.addRoot(root, 0);
    }

    QString at(const char *relative) const { return root + u'/' + QString::fromUtf8(relative); }
    const CacheIndexStore &store() const { return manager->loadedStore(); }
};

// The paths with the root's path cut off, sorted and joined.
QString relativeTo(const QString &root, QStringList paths)
{
    for (QString &path : paths)
        path = path.startsWith(root) ? path.mid(root.size()) : path;
    return sorted(paths).join(u',');
}

// Lines, one a line, as a test prints them.
std::string text(const QStringList &lines)
{
    return lines.join(u'\n').toStdString();
}

// Every folder record with its subfolders and files.
QStringList describeFolders(const CacheIndexStore &store, const QString &root)
{
    QStringList lines;
    for (const QString &folder : sorted(store.indexedFolderPaths())) {
        const std::optional<DirectoryInfo> info = store.directoryInfo(folder);
        lines.append(relativeTo(root, {folder}) + QStringLiteral(": ") + relativeTo(root, info->subdirectories)
                     + QStringLiteral(" | ") + relativeTo(root, paths(info->files)));
    }
    return lines;
}

// The answers of one collection to searches by name and folder keyword.
QStringList searches(const CacheIndexStore &store, const QUuid &group, const QString &root,
                     std::initializer_list<const char *> queries)
{
    QStringList lines;
    for (const char *query : queries)
        lines.append(QString::fromUtf8(query) + QStringLiteral(": ")
                     + relativeTo(root, paths(store.search(QString::fromUtf8(query), group, true, ListingOptions()))));
    return lines;
}

QStringList describe(const CacheIndexStore &store, const QUuid &group, const QString &root)
{
    return describeFolders(store, root) + searches(store, group, root, {"root", "drums", "locked", "kick", "ext", "wav"});
}

// Beside the root: Lib/Outer/out.wav and Lib/Outer/Ext/ext.wav, with an empty Ext/inner; the
// root's link "ext" leads to Ext.
void linkOutside(AgreementHarness &h)
{
    h.dir.writeFile(QStringLiteral("Lib/Outer/out.wav"), "x");
    h.dir.writeFile(QStringLiteral("Lib/Outer/Ext/ext.wav"), "x");
    h.dir.makeDir(QStringLiteral("Lib/Outer/Ext/inner"));
    ASSERT_TRUE(makeLink("../Outer/Ext", h.at("ext")));
}

// Links in Ext to itself, to itself from below and to its parent.
void loopOutside(AgreementHarness &h)
{
    ASSERT_TRUE(makeLink(".", h.at("ext/current")));
    ASSERT_TRUE(makeLink("..", h.at("ext/inner/up")));
    ASSERT_TRUE(makeLink("../..", h.at("ext/inner/out")));
}

// Beside the root: Lib/Shared with three files. Root/Kits/Kit1..Kit10, each with a file of its
// own and a link "Shared" to it.
constexpr int kitCount = 10;
void kitsLinkingOut(AgreementHarness &h)
{
    for (const char *file : {"Lib/Shared/s1.wav", "Lib/Shared/s2.wav", "Lib/Shared/s3.wav"})
        h.dir.writeFile(QString::fromUtf8(file), "x");
    for (int kit = 1; kit <= kitCount; ++kit) {
        h.dir.writeFile(QStringLiteral("Lib/Root/Kits/Kit%1/k%1.wav").arg(kit), "x");
        ASSERT_TRUE(makeLink("../../../Shared", h.root + QStringLiteral("/Kits/Kit%1/Shared").arg(kit)));
    }
}

} // namespace

TEST(WalkAgreement, ChangesAfterTheFirstIndexGiveWhatAFullWalkAndTheCacheGive)
{
    struct Case {
        const char *name;
        std::function<void(AgreementHarness &)> prepare; // before the first index
        std::function<void(AgreementHarness &)> change; // after it
        qsizetype files; // indexed once the change is in
        bool linkedRoot = false;
    };
    const auto nothing = [](AgreementHarness &) {};
    const char *const unreadable = "a subfolder that could not be read at the first index";
    const Case cases[] = {
        {"a new folder", nothing, [](AgreementHarness &h) { h.dir.writeFile(QStringLiteral("Lib/Root/Fresh/new.wav"), "x"); }, 4},
        {"a link to the root", nothing, [](AgreementHarness &h) { ASSERT_TRUE(makeLink(".", h.at("new_self"))); }, 3},
        {"a link to the root from below", nothing, [](AgreementHarness &h) { ASSERT_TRUE(makeLink("..", h.at("Drums/new_up"))); }, 3},
        {"a link above the root", nothing, [](AgreementHarness &h) { ASSERT_TRUE(makeLink("../..", h.at("Drums/new_above"))); }, 3},
        {"a link to /", nothing, [](AgreementHarness &h) { ASSERT_TRUE(makeLink("/", h.at("new_slash"))); }, 3},
        {"a link to a folder of the root", nothing, [](AgreementHarness &h) { ASSERT_TRUE(makeLink("Drums", h.at("new_drums"))); }, 3},
        {unreadable, nothing, nothing, 3},
        {"a root given as a link", nothing,
         [](AgreementHarness &h) {
             h.dir.writeFile(QStringLiteral("Lib/Root/Fresh/new.wav"), "x");
             ASSERT_TRUE(makeLink("Drums", h.at("Fresh/new_drums")));
         },
         4, true},
        {"links to itself and its parent in a folder a link leads out to", [](AgreementHarness &h) {
             linkOutside(h);
             loopOutside(h);
         }, nothing, 4},
        {"the same links made after the first index", linkOutside, loopOutside, 4},
        // A new file beside each link, so that the quick refresh lists the links' folders too.
        {"kits with links to one folder beside the root", kitsLinkingOut,
         [](AgreementHarness &h) {
             for (int kit = 1; kit <= kitCount; ++kit)
                 h.dir.writeFile(QStringLiteral("Lib/Root/Kits/Kit%1/n%1.wav").arg(kit), "x");
         },
         3 + 3 + 2 * kitCount},
        {"two links to one folder beside the root",
         [](AgreementHarness &h) {
             linkOutside(h);
             ASSERT_TRUE(makeLink("../Outer/Ext", h.at("ext2")));
         },
         [](AgreementHarness &h) { h.dir.writeFile(QStringLiteral("Lib/Root/fresh.wav"), "x"); }, 5},
    };
    for (const bool startUp : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (startUp ? " (start-up check)" : " (quick refresh)"));
            AgreementHarness h(c.linkedRoot);
            c.prepare(h);
            const QString locked = h.at("Locked");
            const bool failing = c.name == unreadable;
            if (failing)
                DirectoryListing::setFaultForTesting([&](const QString &folder, int step) {
                    return folder == locked && step == DirectoryListing::openStep ? EACCES : 0;
                });
            h.start();
            h.manager->startFullIndex(h.settings, false);
            h.settle();
            DirectoryListing::setFaultForTesting({});
            EXPECT_EQ(h.store().fileInfo(locked + QStringLiteral("/hat.wav")).has_value(), !failing);
            letTheClockMove();

            c.change(h);
            // Checked again with nothing changed: what one check or refresh finds, the next
            // finds again, and it reports nothing added.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first" : "again");
                const qsizetype reports = h.posted.size();
                ASSERT_TRUE(h.checkAgain(startUp));
                for (qsizetype report = reports; round > 0 && report < h.posted.size(); ++report)
                    EXPECT_EQ(text(h.posted[report].value(QStringLiteral("addedPaths")).toStringList()), "");

                const QStringList refreshed = describe(h.store(), h.group(), h.root);
                EXPECT_EQ(indexedFilePaths(h.store()).size(), c.files) << text(refreshed);
                CacheIndexStore walked(h.dir.filePath(QStringLiteral("Walked.json")));
                walked.buildIndex({ResolvedCollection{h.group(), {QUrl::fromLocalFile(h.root)}, {}}});
                EXPECT_EQ(text(refreshed), text(describe(walked, h.group(), h.root)));
                CacheIndexStore reloaded(h.cachePath);
                reloaded.loadCache();
                EXPECT_EQ(text(describe(reloaded, h.group(), h.root)), text(refreshed));
            }
        }
    }
}

// Which of two links to one folder outside the root a walk keeps depends on the order the file
// system lists them in; a check or a refresh keeps the one the index holds (of new ones, one),
// and adds only what is new around it, as often as it looks.
TEST(WalkAgreement, NewPathsToOneFolderOutsideTheRootIndexItOnce)
{
    struct Case {
        const char *name;
        std::function<void(AgreementHarness &)> change;
        qsizetype files;
    };
    const Case cases[] = {
        {"a second link", [](AgreementHarness &h) { ASSERT_TRUE(makeLink("../../Outer/Ext", h.at("Drums/ext2"))); }, 4},
        {"a new folder with a link of its own",
         [](AgreementHarness &h) {
             h.dir.writeFile(QStringLiteral("Lib/Root/Kit/k.wav"), "x");
             ASSERT_TRUE(makeLink("../../Outer/Ext", h.at("Kit/ext")));
         },
         5},
        {"two links at once to a folder the index does not hold",
         [](AgreementHarness &h) {
             h.dir.writeFile(QStringLiteral("Lib/Outer/Other/o.wav"), "x");
             ASSERT_TRUE(makeLink("../Outer/Other", h.at("other1")));
             ASSERT_TRUE(makeLink("../Outer/Other", h.at("other2")));
         },
         5},
    };
    for (const bool startUp : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (startUp ? " (start-up check)" : " (quick refresh)"));
            AgreementHarness h(false);
            linkOutside(h);
            h.start();
            h.manager->startFullIndex(h.settings, false);
            h.settle();
            letTheClockMove();

            c.change(h);
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first" : "again");
                ASSERT_TRUE(h.checkAgain(startUp));
                EXPECT_EQ(indexedFilePaths(h.store()).size(), c.files) << text(describeFolders(h.store(), h.root));
                const QList<FileInfo> found = h.store().search(QStringLiteral("ext.wav"), h.group(), true, ListingOptions());
                EXPECT_EQ(relativeTo(h.root, paths(found)).toStdString(), "/ext/ext.wav");
                CacheIndexStore walked(h.dir.filePath(QStringLiteral("Walked.json")));
                walked.buildIndex({ResolvedCollection{h.group(), {QUrl::fromLocalFile(h.root)}, {}}});
                EXPECT_EQ(indexedFilePaths(walked).size(), c.files);
            }
        }
    }
}

namespace {

// Files, folders and links below Bulk for two collections whose roots nest, Bulk and
// Bulk/Techno: Techno's links lead to folders of Bulk, which Bulk's walk leaves out and Techno's
// follows.
struct NestedLayout {
    const char *name;
    std::vector<const char *> files;
    std::vector<const char *> folders;
    std::vector<std::pair<const char *, const char *>> links; // where, to what
};

const NestedLayout nestedLayouts[] = {
    // Bulk/Packs has no file of its own, one in its Kicks.
    {"Techno holds files and links",
     {"Bulk/kick.wav", "Bulk/House/h1.wav", "Bulk/House/h2.wav", "Bulk/House/Loop 124 BPM Am.wav", "Bulk/Techno/t.wav",
      "Bulk/Packs/Kicks/k.wav"},
     {"Bulk/Techno/Empty"},
     {{"Bulk/Techno/tohouse", "../House"}, {"Bulk/Techno/topacks", "../Packs"}}},
    {"Techno holds a link alone", {"Bulk/kick.wav", "Bulk/House/h1.wav"}, {}, {{"Bulk/Techno/tohouse", "../House"}}},
    {"a folder of Techno's holds links alone",
     {"Bulk/kick.wav", "Bulk/House/h1.wav", "Bulk/Packs/Kicks/k.wav", "Bulk/Techno/t.wav"},
     {"Bulk/Techno/Sub"},
     {{"Bulk/Techno/Sub/tohouse", "../../House"}, {"Bulk/Techno/Sub/topacks", "../../Packs"}}},
};

struct NestedHarness : IndexManagerHarness {
    QString bulk = dir.makeDir(QStringLiteral("Bulk"));
    QString techno = dir.makeDir(QStringLiteral("Bulk/Techno"));
    QStringList roots; // by collection

    NestedHarness(const NestedLayout &layout, bool outerFirst)
    {
        for (const char *file : layout.files)
            dir.writeFile(QString::fromUtf8(file), "x");
        for (const char *folder : layout.folders)
            dir.makeDir(QString::fromUtf8(folder));
        for (const auto &[where, target] : layout.links)
            EXPECT_TRUE(makeLink(target, dir.filePath(QString::fromUtf8(where))));
        roots = outerFirst ? QStringList{bulk, techno} : QStringList{techno, bulk};
        settings.addGroup(QStringLiteral("Second"), {});
        for (int g = 0; g < 2; ++g)
            settings.addRoot(roots[g], g);
    }

    const CacheIndexStore &store() const { return manager->loadedStore(); }

    // Every listing of a collection the browser shows but its text searches: folder mode by
    // name and by filters alone, every file, files by filters alone, and the lists the store
    // falls back on before its name order is made.
    QStringList listings(const CacheIndexStore &index, const QUuid &collection) const
    {
        SearchFilters folders;
        folders.mode = SearchFilters::Mode::Folder;
        SearchFilters tempo;
        tempo.minBPM = 125;
        SearchFilters folderTempo = tempo;
        folderTempo.mode = SearchFilters::Mode::Folder;
        SearchFilters key;
        key.key = KeyFilter{9, true};
        const struct {
            const char *name;
            CollectionQuery query;
        } kinds[] = {
            {"folders named house", {QStringLiteral("house"), folders, {}}},
            {"folders named packs", {QStringLiteral("packs"), folders, {}}},
            {"folders named kicks", {QStringLiteral("kicks"), folders, {}}},
            {"folders named empty", {QStringLiteral("empty"), folders, {}}},
            {"folders named techno", {QStringLiteral("techno"), folders, {}}},
            {"folders named sub", {QStringLiteral("sub"), folders, {}}},
            {"folders at 125 BPM", {{}, folderTempo, {}}},
            {"every file", {{}, {}, {}}},
            {"files at 125 BPM", {{}, tempo, {}}},
            {"files in A minor", {{}, key, {}}},
        };
        // The user's tempo on Techno's link, as Techno's listings show it.
        MetadataInheritance snapshot;
        snapshot.bpmOverrides = {{techno + QStringLiteral("/tohouse"), 125}};
        QStringList lines;
        for (const auto &kind : kinds) {
            MetadataInheritance metadata = snapshot;
            const CollectionRows rows = index.collectionRows(kind.query, collection, metadata);
            QStringList found;
            for (const FolderEntry &folder : rows.folders)
                found.append(folder.path);
            for (qsizetype i = 0; i < rows.files.size(); ++i)
                found.append(rows.files.at(i).path);
            lines.append(QString::fromUtf8(kind.name) + QStringLiteral(": ") + relativeTo(bulk, found));
        }
        QStringList folderPaths;
        for (const FolderEntry &folder : index.allFolders(collection))
            folderPaths.append(folder.path);
        lines.append(QStringLiteral("all folders: ") + relativeTo(bulk, folderPaths));
        lines.append(QStringLiteral("all files: ") + relativeTo(bulk, paths(index.allFiles(collection, true, {}))));
        return lines;
    }

    // What the index answers, collection by collection, and its folder records.
    QStringList describe(const CacheIndexStore &index) const
    {
        QStringList lines = describeFolders(index, bulk);
        for (int g = 0; g < 2; ++g) {
            lines += searches(index, group(g), bulk, {"tohouse", "house", "techno", "fresh", "bulk", "wav"});
            lines += listings(index, group(g));
        }
        return lines;
    }

    // The same after full walks: the folders of both collections walked together, and each
    // collection's answers as a walk of it alone gives them.
    QStringList walked() const
    {
        CacheIndexStore both(dir.filePath(QStringLiteral("Both.json")));
        both.buildIndex({ResolvedCollection{group(0), {QUrl::fromLocalFile(roots[0])}, {}},
                         ResolvedCollection{group(1), {QUrl::fromLocalFile(roots[1])}, {}}});
        QStringList lines = describeFolders(both, bulk);
        for (int g = 0; g < 2; ++g) {
            CacheIndexStore alone(dir.filePath(QStringLiteral("Alone.json")));
            alone.buildIndex({ResolvedCollection{group(g), {QUrl::fromLocalFile(roots[g])}, {}}});
            lines += searches(alone, group(g), bulk, {"tohouse", "house", "techno", "fresh", "bulk", "wav"});
            lines += listings(alone, group(g));
        }
        return lines;
    }

    void expectAgreement()
    {
        const QStringList answers = describe(store());
        EXPECT_EQ(text(answers), text(walked()));
        CacheIndexStore reloaded(cachePath);
        reloaded.loadCache();
        EXPECT_EQ(text(describe(reloaded)), text(answers));
    }
};

} // namespace

TEST(WalkAgreement, CollectionsWhoseRootsNestEachAnswerAsAWalkOfThemAlone)
{
    for (const NestedLayout &layout : nestedLayouts) {
        for (const bool outerFirst : {true, false}) {
            for (const bool startUp : {true, false}) {
                SCOPED_TRACE(std::string(layout.name) + (outerFirst ? ", Bulk first" : ", Techno first")
                             + (startUp ? ", start-up check" : ", quick refresh"));
                NestedHarness h(layout, outerFirst);
                h.start();
                h.manager->startFullIndex(h.settings, false);
                h.settle();
                {
                    SCOPED_TRACE("first index");
                    h.expectAgreement();
                }
                letTheClockMove();

                // A new folder of Bulk's, a new folder of Techno's with a link to it, and a new
                // link of Techno's to another new folder of Bulk's.
                h.dir.writeFile(QStringLiteral("Bulk/House2/h3.wav"), "x");
                h.dir.writeFile(QStringLiteral("Bulk/Techno/Fresh/f.wav"), "x");
                ASSERT_TRUE(makeLink("../../House2", h.techno + QStringLiteral("/Fresh/tohouse2")));
                h.dir.writeFile(QStringLiteral("Bulk/House3/h4.wav"), "x");
                ASSERT_TRUE(makeLink("../House3", h.techno + QStringLiteral("/tohouse3")));
                ASSERT_TRUE(h.checkAgain(startUp));
                SCOPED_TRACE("after the change");
                h.expectAgreement();
            }
        }
    }
}
