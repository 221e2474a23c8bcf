#include "TreeOpsFixture.h"
#include "browser/tree/TreeReveal.h"
#include "platform/MountTable.h"
#include "browser/screen/BrowserIndexQueries.h"
#include "library/store/CacheIndexStore.h"
#include "platform/FileThreads.h"
#include "platform/ThreadHandOver.h"
#include "LaneReads.h"
#include "StuckMount.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace {

QStringList names(const QList<LightweightNode> &nodes)
{
    QStringList list;
    for (const LightweightNode &node : nodes)
        list.append(node.name);
    return list;
}

// A root folder on disk, made by the test, with the given subfolders and indexed files.
struct FolderOnDisk : TreeOpsFixture {
    LightweightNode root;

    explicit FolderOnDisk(int subfolders = 0, int files = 0)
    {
        root = folderRow(dir.makeDir("lib"));
        for (int i = 0; i < subfolders; ++i)
            dir.makeDir(QStringLiteral("lib/dir %1").arg(i, 3, 10, QChar(u'0')));
        QList<FileInfo> infos;
        for (int i = 0; i < files; ++i) // the index's order is not the display order
            infos.append(indexedFile(QStringLiteral("%1/file %2.wav").arg(root.path).arg(files - 1 - i, 3, 10, QChar(u'0'))));
        index->filesByFolder.insert(root.path, infos);
        state->tree().setRootNodes({root});
    }

    // Each batch a load writes: the list size, whether the folder is open and still loading.
    struct Batch {
        qsizetype size;
        bool expanded;
        bool loading;
        bool operator==(const Batch &) const = default;
    };
    // The root's rows listed again from nothing, by an expansion or a reload, in name order.
    QStringList listRootAgain(bool expand)
    {
        state->tree().removeChildren(root.id);
        tree->loadChildren(root.id, expand);
        runJobs();
        QStringList listed = names(state->tree().nodeChildren().value(root.id));
        listed.sort();
        return listed;
    }
    QList<Batch> batches;
    void recordBatches()
    {
        QObject::connect(tree.get(), &BrowserTree::childrenApplied, [this](const QUuid &id) {
            batches.append({state->tree().nodeChildren().value(id).size(), state->tree().expandedFolders().contains(id),
                            state->tree().loadingNodes().contains(id)});
        });
    }
};

} // namespace

TEST(FolderExpansion, ExpandShowsAtMostFiftyRowsFirstThenTheWholeFolder)
{
    struct Case {
        int subfolders;
        int files;
        QList<FolderOnDisk::Batch> batches;
    };
    const Case cases[] = {
        {3, 120, {{50, true, false}, {123, true, false}}},
        {60, 10, {{60, true, false}, {70, true, false}}},
        {5, 45, {{50, true, false}}},
        {0, 0, {{0, true, false}}}, // an empty folder still opens, showing its empty state
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.subfolders << " folders, " << c.files << " files");
        FolderOnDisk f(c.subfolders, c.files);
        f.recordBatches();
        f.tree->loadChildren(f.root.id, true);
        EXPECT_TRUE(f.state->tree().loadingNodes().contains(f.root.id));
        EXPECT_FALSE(f.state->tree().expandedFolders().contains(f.root.id));
        f.runJobs();
        EXPECT_EQ(f.batches, c.batches);
        EXPECT_FALSE(f.tree->hasPendingLoads());
    }
}

TEST(FolderExpansion, RowsFromTheIndexGiveTheSameBatchesAndListAsItsFiles)
{
    // Rows the index gives in listing order are made on two threads in stretches: the batches,
    // the rows and their order are those of the files the index hands over one by one. Sizes
    // around the first batch and the stretches after it, with and without subfolders, the jobs
    // run by the test (the helper then finds nothing left) and on the shared pool.
    const int sizes[] = {0, 1, 49, 50, 51, 1074, 1075, 1100, 2100, 3500};
    for (const bool pool : {false, true}) {
        for (const int subfolders : {0, 3}) {
            for (const int files : sizes) {
                SCOPED_TRACE(testing::Message() << (pool ? "pool, " : "test's jobs, ") << subfolders << " folders, "
                                                << files << " files");
                QList<QList<FolderOnDisk::Batch>> batches;
                // Each run has a folder of its own: rows compare by all but where the folder is.
                QList<QStringList> lists;
                for (const bool rows : {false, true}) {
                    FolderOnDisk f(subfolders, files);
                    // Some files with a tempo or a key, which the rows carry too.
                    QList<FileInfo> &infos = f.index->filesByFolder[f.root.path];
                    for (qsizetype i = 0; i < infos.size(); i += 7)
                        infos[i].bpm = 60 + i % 90;
                    for (qsizetype i = 3; i < infos.size(); i += 11)
                        infos[i].key = QStringLiteral("Am");
                    f.index->answersRows = rows;
                    if (pool)
                        f.tree->setListingExecutor([](const QString &, std::function<void()> job) {
                            QThreadPool::globalInstance()->start(handOver(std::move(job)));
                        });
                    f.recordBatches();
                    f.tree->loadChildren(f.root.id, true);
                    if (pool)
                        EXPECT_TRUE(waitUntil([&] { return !f.tree->hasPendingLoads(); }));
                    else
                        f.runJobs();
                    EXPECT_FALSE(f.tree->hasPendingLoads());
                    batches.append(f.batches);
                    QStringList rowsSeen;
                    for (const LightweightNode &node : f.state->tree().nodeChildren().value(f.root.id)) {
                        const QString place = node.path.mid(f.root.path.size());
                        EXPECT_EQ(node.id, stableFileID(node.path));
                        rowsSeen.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                                            .arg(place, node.name, node.isDirectory ? "folder" : "file")
                                            .arg(node.bpm ? QString::number(*node.bpm) : QString(), node.key.value_or(QString()))
                                            .arg(node.hasURL));
                    }
                    lists.append(rowsSeen);
                }
                EXPECT_EQ(batches[1], batches[0]);
                EXPECT_EQ(lists[1].size(), subfolders + files);
                EXPECT_EQ(lists[1], lists[0]);
            }
        }
    }
}

TEST(FolderExpansion, TheDiskAndTheIndexHalvesMayFinishInEitherOrder)
{
    // An expansion reads the subfolders and makes the file rows side by side: whichever half
    // ends last, the batches and the rows are those of the folder, the first batch first.
    struct Case {
        int subfolders;
        int files;
        bool skipNested; // a lone subfolder is then listed ahead with the first batch
        QList<FolderOnDisk::Batch> batches;
    };
    const Case cases[] = {
        {3, 120, false, {{50, true, false}, {123, true, false}}},
        {60, 10, false, {{60, true, false}, {70, true, false}}},
        {5, 45, false, {{50, true, false}}},
        {0, 0, false, {{0, true, false}}},
        {1, 60, true, {{50, true, false}, {61, true, false}}},
        {1, 0, true, {{1, true, false}}},
    };
    for (const Case &c : cases) {
        QList<QStringList> rowsByOrder;
        for (const bool indexFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.subfolders << " folders, " << c.files << " files, index first " << indexFirst);
            FolderOnDisk f(c.subfolders, c.files);
            f.settings.setSkipNestedSubfolders(c.skipNested);
            f.recordBatches();
            f.tree->loadChildren(f.root.id, true);
            ASSERT_EQ(f.jobs.size(), 2u);
            if (indexFirst)
                std::swap(f.jobs.front(), f.jobs.back());
            f.runJobs();
            EXPECT_EQ(f.batches, c.batches);
            EXPECT_FALSE(f.tree->hasPendingLoads());
            EXPECT_TRUE(f.state->tree().expandedFolders().contains(f.root.id));
            rowsByOrder.append(names(f.state->tree().nodeChildren().value(f.root.id)));
            // A lone subfolder with no file beside it is listed ahead; one beside files is not.
            if (c.skipNested) {
                EXPECT_EQ(f.state->tree().nodeChildren().contains(stableFileID(f.root.path + "/dir 000")), c.files == 0);
            }
        }
        EXPECT_EQ(rowsByOrder.first(), rowsByOrder.last());
    }
}

TEST(FolderExpansion, FirstBatchTakesTheIndexsFirstFilesAndShowsThemInDisplayOrder)
{
    FolderOnDisk f(3, 120);
    QList<QStringList> lists;
    QObject::connect(f.tree.get(), &BrowserTree::childrenApplied,
                     [&](const QUuid &id) { lists.append(names(f.state->tree().nodeChildren().value(id))); });
    f.tree->loadChildren(f.root.id, true);
    f.runJobs();
    ASSERT_EQ(lists.size(), 2);
    // Folders first, then files 073 to 119 (the first 47 the index returned), sorted.
    EXPECT_EQ(lists[0].mid(0, 3), (QStringList{"dir 000", "dir 001", "dir 002"}));
    EXPECT_EQ(lists[0].at(3), "file 073.wav");
    EXPECT_EQ(lists[0].last(), "file 119.wav");
    EXPECT_EQ(lists[1].at(3), "file 000.wav");
}

TEST(FolderExpansion, ListingTakesFoldersFromDiskAndFilesOnlyFromTheIndex)
{
    FolderOnDisk f;
    f.dir.makeDir("lib/.hidden dir");
    f.dir.makeDir("lib/a:b");
    f.dir.writeFile("lib/not indexed.wav");
    f.index->filesByFolder[f.root.path] = {indexedFile(f.root.path + "/indexed.wav")};
    f.tree->loadChildren(f.root.id, false);
    f.runJobs();
    const QList<LightweightNode> children = f.state->tree().nodeChildren().value(f.root.id);
    EXPECT_EQ(names(children), (QStringList{".hidden dir", "a:b", "indexed.wav"})); // a ":" is shown as it is
    EXPECT_EQ(children.at(1).path, f.root.path + "/a:b");
    EXPECT_EQ(children.at(1).id, stableFileID(f.root.path + "/a:b")); // the same id on every load
    EXPECT_FALSE(f.state->tree().expandedFolders().contains(f.root.id));       // a reload never expands
}

// A folder link into a file system the kernel makes up is left out, as the walk leaves it out:
// behind it lies no library but the machine itself (/proc/self/root is "/"); so is a link to a
// folder that holds the root, as "/", which would show the whole machine again. Other links show
// as they always did.
TEST(FolderExpansion, FolderLinksIntoFileSystemsTheKernelMakesUpAreLeftOut)
{
    FolderOnDisk f;
    f.dir.makeDir("lib/real");
    const struct {
        const char *name;
        QString target;
        bool shown;
    } links[] = {
        {"procdir", "/proc/self", false},
        {"sysdir", "/sys/kernel", false},
        {"fds", "/proc/self/fd", false},
        {"machine", "/", false},
        {"above", f.dir.path(), false},
        {"itself", f.root.path, false},
        {"elsewhere", f.dir.makeDir("elsewhere"), true},
        {"sibling", f.root.path + "/real", true},
    };
    QStringList shown{"real"};
    for (const auto &link : links) {
        ASSERT_TRUE(QFile::link(link.target, f.root.path + "/" + link.name)) << link.name;
        if (link.shown)
            shown.append(link.name);
    }
    for (const bool expand : {true, false}) {
        SCOPED_TRACE(expand ? "expansion" : "reload");
        shown.sort();
        EXPECT_EQ(f.listRootAgain(expand), shown);
    }
}

// A folder is listed on a thread of its own mount, which a share that stopped answering must never
// hold: a link or a mount point that leads to another mount is judged from the paths and the mount
// table alone. A link there shows when the index recorded it as a folder (or, with no index, always),
// though what it points to does not even exist; one the index did not record is looked at through
// the gate (here it is gone); it is left out when it leads to a file system the kernel makes up or
// to a folder holding the listed one. On the folder's own mount it is looked at as
// before, through any links there. The mounts are the test's own, from mountinfo text.
TEST(FolderExpansion, LinksAndMountPointsIntoOtherMountsAreJudgedWithoutLookingAtThem)
{
    FolderOnDisk f;
    const QString top = QFileInfo(f.dir.path()).canonicalFilePath();
    const QString lib = top + "/lib";
    f.root = folderRow(lib);
    f.state->tree().setRootNodes({f.root});
    for (const char *folder : {"lib/real", "lib/kernel", "lib/mounted", "share"})
        f.dir.makeDir(folder);
    QByteArray mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const auto mountLine = [&](int id, const QString &point, const char *type) {
        mountinfo += QStringLiteral("%1 1 0:%2 / %3 rw - %4 source rw\n")
                         .arg(id)
                         .arg(4000 + id)
                         .arg(QString(point).replace(" ", "\\040"), QLatin1String(type))
                         .toUtf8();
    };
    mountLine(2, lib, "ext4");
    mountLine(3, top + "/share", "fuse.share");
    mountLine(4, lib + "/kernel", "proc");
    mountLine(5, lib + "/mounted", "fuse.other");
    MountTable::setOverrideForTesting(MountTable::parse(mountinfo));
    const auto restore = qScopeGuard([] { MountTable::setOverrideForTesting(std::nullopt); });

    const struct {
        const char *name;
        QString target; // empty: a mount point, not a link
        bool recorded;  // by the index, as a subfolder of the listed folder
        bool shown;
    } entries[] = {
        {"kit", top + "/share/Kit", true, true},   // into the share; its target is gone, unknown to the listing
        {"loops", top + "/share/Loops", false, false},
        {"chain", "kit", true, true},              // a link on this mount, to one into the share
        {"above", top, true, false},               // holds the listed folder
        {"machine", "/", true, false},
        {"procfs", lib + "/kernel/self", true, false},
        {"sibling", lib + "/real", false, true},   // on this mount: looked at
        {"broken", lib + "/gone", true, false},
        {"kernel", {}, false, false},              // a file system the kernel makes up
        {"mounted", {}, false, true},
    };
    QStringList shown{"real"};
    for (const auto &entry : entries) {
        const QString path = lib + "/" + entry.name;
        if (!entry.target.isEmpty()) {
            ASSERT_TRUE(QFile::link(entry.target, path)) << entry.name;
        }
        if (entry.recorded)
            f.index->subfolders[lib].append(path);
        if (entry.shown)
            shown.append(entry.name);
    }
    QStringList shownWithoutIndex = shown + QStringList{"loops"}; // every link into the share
    shown.sort();
    shownWithoutIndex.sort();
    for (const bool expand : {true, false}) {
        SCOPED_TRACE(expand ? "expansion" : "reload");
        EXPECT_EQ(f.listRootAgain(expand).join(", ").toStdString(), shown.join(", ").toStdString());
    }
    const std::optional<QList<LightweightNode>> withoutIndex = FolderListing::subfolders(lib);
    ASSERT_TRUE(withoutIndex.has_value());
    QStringList listed = names(*withoutIndex);
    listed.sort();
    EXPECT_EQ(listed.join(", ").toStdString(), shownWithoutIndex.join(", ").toStdString());
}

// What a folder lists is what a walk of it would enter: the file systems the kernel makes up are
// left out where they are mounted, not only behind links, and a folder on one lists nothing.
TEST(FolderExpansion, AListingLeavesOutTheFoldersTheWalkLeavesOut)
{
    const struct {
        QString folder;
        QStringList absent;
        QStringList present;
    } cases[] = {
        {"/", {"proc", "sys"}, {"usr"}},
        {"/proc", {"self", "1"}, {}},
        {"/sys", {"kernel", "fs"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const std::optional<QList<LightweightNode>> listed = FolderListing::subfolders(c.folder);
        ASSERT_TRUE(listed.has_value());
        const QStringList shown = names(*listed);
        for (const QString &name : c.absent)
            EXPECT_FALSE(shown.contains(name)) << name.toStdString();
        for (const QString &name : c.present)
            EXPECT_TRUE(shown.contains(name)) << name.toStdString();
    }
}

TEST(FolderExpansion, AFolderThatCannotBeListedShowsWhatTheIndexRecorded)
{
    TreeOpsFixture f;
    const LightweightNode unplugged = folderRow("/media/nobody/Drive/Samples");
    f.state->tree().setRootNodes({unplugged});
    f.index->subfolders[unplugged.path] = {unplugged.path + "/Kicks"};
    f.index->filesByFolder[unplugged.path] = {indexedFile(unplugged.path + "/loop.wav")};
    f.tree->loadChildren(unplugged.id, true);
    f.runJobs();
    EXPECT_EQ(names(f.state->tree().nodeChildren().value(unplugged.id)), (QStringList{"Kicks", "loop.wav"}));
    EXPECT_TRUE(f.state->tree().expandedFolders().contains(unplugged.id));
}

TEST(FolderExpansion, ReloadReplacesTheListAndLeavesExpansionAlone)
{
    FolderOnDisk f(1, 2);
    f.state->tree().setChildren(f.root.id, {});
    f.state->tree().setExpanded(f.root.id, true);
    f.tree->loadChildren(f.root.id, false);
    f.runJobs();
    EXPECT_EQ(f.state->tree().nodeChildren().value(f.root.id).size(), 3);
    EXPECT_TRUE(f.state->tree().expandedFolders().contains(f.root.id));
    EXPECT_FALSE(f.state->tree().loadingNodes().contains(f.root.id));

    f.tree->loadChildren(QUuid::createUuid(), true); // not a row: nothing at all
    EXPECT_TRUE(f.jobs.empty());
    EXPECT_EQ(f.state->tree().loadingNodes().size(), 0);
}

// Asks for a folder whose listing is out wait for it, however many: one more listing runs once it
// is in, and what it lists is what the folder shows.
TEST(FolderExpansion, LoadsAskedWhileOneIsOutWaitForItAndRunOnceAfter)
{
    FolderOnDisk f(0, 1);
    for (int i = 0; i < 3; ++i)
        f.tree->loadChildren(f.root.id, false);
    ASSERT_EQ(f.jobs.size(), 1u);
    auto first = std::move(f.jobs.front());
    f.jobs.pop_front();
    first();
    FolderOnDisk::deliver();
    EXPECT_EQ(f.state->tree().nodeChildren().value(f.root.id).size(), 1);
    EXPECT_TRUE(f.state->tree().loadingNodes().contains(f.root.id)); // the next one's mark
    ASSERT_EQ(f.jobs.size(), 1u);

    f.index->filesByFolder[f.root.path].clear(); // changed since the first listing
    f.runJobs();
    EXPECT_EQ(f.state->tree().nodeChildren().value(f.root.id).size(), 0);
    EXPECT_FALSE(f.state->tree().loadingNodes().contains(f.root.id));
    EXPECT_FALSE(f.tree->hasPendingLoads());

    // A second tap while the first one's expansion is out is served by it.
    f.tree->loadChildren(f.root.id, true);
    f.tree->loadChildren(f.root.id, true);
    EXPECT_EQ(f.jobs.size(), 1u + 1u); // the folders from the disk and the files from the index
    f.runJobs();
    EXPECT_TRUE(f.jobs.empty());
    EXPECT_TRUE(f.state->tree().expandedFolders().contains(f.root.id));
}

TEST(FolderExpansion, ATapsExpansionSurvivesAReloadThatOvertakesIt)
{
    FolderOnDisk f(0, 3);
    f.tree->loadChildren(f.root.id, true);
    f.tree->loadChildren(f.root.id, false);
    f.runJobs();
    EXPECT_TRUE(f.state->tree().expandedFolders().contains(f.root.id));
    EXPECT_EQ(f.state->tree().nodeChildren().value(f.root.id).size(), 3);
}

TEST(FolderExpansion, AReloadWhileTheRestOfAnExpansionIsPendingStaysAReload)
{
    FolderOnDisk f(0, 60);
    bool reloaded = false;
    QObject::connect(f.tree.get(), &BrowserTree::childrenApplied, [&](const QUuid &id) {
        if (std::exchange(reloaded, true))
            return;
        // The first batch opened the folder; the user closes it and a reload is asked for
        // while the rest of the expansion's files are still on their way.
        f.state->tree().setExpanded(id, false);
        f.tree->loadChildren(id, false);
    });
    f.tree->loadChildren(f.root.id, true);
    f.runJobs();
    EXPECT_TRUE(reloaded);
    EXPECT_FALSE(f.state->tree().expandedFolders().contains(f.root.id));
    EXPECT_EQ(f.state->tree().nodeChildren().value(f.root.id).size(), 60);
    EXPECT_FALSE(f.tree->hasPendingLoads());
}

TEST(FolderExpansion, TheRestOfAnOlderExpandLoadNeverOverwritesANewerList)
{
    FolderOnDisk f(0, 60);
    f.tree->loadChildren(f.root.id, true);
    f.jobs.front()();
    f.jobs.pop_front();
    // Its first batch is waiting to be applied; a reload starts and finishes first.
    f.index->filesByFolder[f.root.path].resize(2);
    f.tree->loadChildren(f.root.id, false);
    f.runJobs();
    FolderOnDisk::deliver();
    EXPECT_EQ(f.state->tree().nodeChildren().value(f.root.id).size(), 2);
    EXPECT_TRUE(f.state->tree().expandedFolders().contains(f.root.id)); // the reload carried the tap's expansion
}

TEST(FolderExpansion, LoadsThatFinishAfterACollectionSwitchAreDropped)
{
    FolderOnDisk f(2, 2);
    f.state->handleAppear();
    f.state->tree().setRootNodes({f.root});
    f.tree->loadChildren(f.root.id, true);

    f.settings.setSelectedGroup(1);
    ASSERT_EQ(f.state->currentGroupIndex(), 1);
    f.state->tree().setRootNodes({f.root}); // the same folder shown in the other collection
    f.runJobs();
    EXPECT_FALSE(f.state->tree().nodeChildren().contains(f.root.id));
    EXPECT_FALSE(f.state->tree().expandedFolders().contains(f.root.id));
    EXPECT_FALSE(f.state->tree().loadingNodes().contains(f.root.id)); // no mark left spinning

    // Switching back and forth does not revive it either.
    f.tree->loadChildren(f.root.id, false);
    f.settings.setSelectedGroup(0);
    f.settings.setSelectedGroup(1);
    f.runJobs();
    EXPECT_FALSE(f.state->tree().nodeChildren().contains(f.root.id));
    f.state->handleDisappear();
}

TEST(FolderExpansion, LoneNestedSubfoldersAreListedAheadUpToTheChainLimit)
{
    FolderOnDisk f;
    f.settings.setSkipNestedSubfolders(true);
    QString path = "lib";
    for (int i = 0; i < 40; ++i)
        path += QStringLiteral("/level %1").arg(i);
    f.dir.makeDir(path);
    f.tree->loadChildren(f.root.id, true);
    f.runJobs();
    // The root's own list plus 32 folders listed ahead below its only subfolder.
    EXPECT_EQ(f.state->tree().nodeChildren().size(), 1 + BrowserTree::nestedChainLimit);
}

TEST(FolderExpansion, ChainsStopAtExemptFoldersAndFilesAndReuseLoadedLists)
{
    FolderOnDisk f;
    f.settings.setSkipNestedSubfolders(true);
    const QString b = f.dir.makeDir("lib/B");
    const QString c = f.dir.makeDir("lib/B/C");
    f.dir.makeDir("lib/B/C/D");
    f.index->filesByFolder[c] = {indexedFile(c + "/hit.wav")};
    f.tree->loadChildren(f.root.id, true);
    f.runJobs();
    EXPECT_EQ(names(f.state->tree().nodeChildren().value(stableFileID(b))), QStringList{"C"});
    EXPECT_EQ(names(f.state->tree().nodeChildren().value(stableFileID(c))), (QStringList{"D", "hit.wav"}));
    EXPECT_FALSE(f.state->tree().nodeChildren().contains(stableFileID(c + "/D"))); // a file ends the chain

    FolderOnDisk g;
    g.settings.setSkipNestedSubfolders(true);
    const QString gb = g.dir.makeDir("lib/B");
    g.dir.makeDir("lib/B/C");
    g.hidden.setNestedSkipExempt(true, {gb});
    g.tree->loadChildren(g.root.id, true);
    g.runJobs();
    EXPECT_EQ(g.state->tree().nodeChildren().size(), 1); // an exempt folder is never entered
}

TEST(FolderExpansion, SkippedFoldersAreListedWithTheLoadToAnyDepth)
{
    FolderOnDisk f;
    const QString skipped = f.dir.makeDir("lib/Skipped");
    const QString inner = f.dir.makeDir("lib/Skipped/Inner");
    const QString loaded = f.dir.makeDir("lib/Loaded");
    f.dir.makeDir("lib/Skipped/Inner/Deep");
    f.hidden.setSkipped(true, {skipped, inner, loaded});
    const LightweightNode marker = fileRow(loaded + "/kept.wav");
    f.state->tree().setChildren(stableFileID(loaded), {marker});
    f.tree->loadChildren(f.root.id, false);
    f.runJobs();
    EXPECT_EQ(names(f.state->tree().nodeChildren().value(stableFileID(skipped))), QStringList{"Inner"});
    EXPECT_EQ(names(f.state->tree().nodeChildren().value(stableFileID(inner))), QStringList{"Deep"});
    EXPECT_EQ(f.state->tree().nodeChildren().value(stableFileID(loaded)), QList<LightweightNode>{marker}); // kept
}

TEST(FolderExpansion, APhantomSelectionIsAdoptedWhenItsFileArrives)
{
    FolderOnDisk f(0, 60);
    const QString wanted = f.root.path + "/file 005.wav"; // among the rest, not the first batch
    f.state->tree().setPhantomSelection(QUrl::fromLocalFile(wanted), "file 005.wav");
    f.state->addToSelection(QUuid::createUuid());
    f.tree->loadChildren(f.root.id, true);
    f.runJobs();
    EXPECT_EQ(f.state->tree().selectedNodeId(), stableFileID(wanted));
    EXPECT_EQ(f.state->tree().scrollTarget(), stableFileID(wanted));
    EXPECT_TRUE(f.state->tree().selectedNodeIds().isEmpty());
    EXPECT_FALSE(f.state->tree().phantomSelectionURL());
    EXPECT_EQ(f.state->tree().selectedFile()->path, wanted);

    FolderOnDisk g(0, 3); // a reload does not adopt
    g.state->tree().setPhantomSelection(QUrl::fromLocalFile(g.root.path + "/file 001.wav"), std::nullopt);
    g.tree->loadChildren(g.root.id, false);
    g.runJobs();
    EXPECT_TRUE(g.state->tree().phantomSelectionURL());
}

// A folder on a drive that stopped answering: its listing, or a reveal's, waits for good. It
// holds a thread of its own and nothing else: another folder still opens, and Qt's global pool,
// whose threads the painter borrows for large fills, still runs (here it has one thread, which a
// listing there would take).
TEST(FolderExpansion, AListingThatNeverReturnsHoldsOnlyItsOwnThread)
{
    const struct {
        const char *listing;
        std::function<void(BrowserState &, BrowserTree &, TreeReveal &, const LightweightNode &)> start;
    } cases[] = {
        {"expansion", [](BrowserState &, BrowserTree &tree, TreeReveal &, const LightweightNode &stuck) { tree.loadChildren(stuck.id, true); }},
        {"reload", [](BrowserState &, BrowserTree &tree, TreeReveal &, const LightweightNode &stuck) { tree.loadChildren(stuck.id, false); }},
        {"reveal", [](BrowserState &state, BrowserTree &, TreeReveal &reveal, const LightweightNode &stuck) {
             const QUrl url = QUrl::fromLocalFile(stuck.path + "/Kicks/kick.wav");
             state.beginReveal(url);
             reveal.reveal(url);
         }},
    };
    QThreadPool &painters = *QThreadPool::globalInstance();
    const int painterThreads = painters.maxThreadCount();
    const auto restore = qScopeGuard([&] { painters.setMaxThreadCount(painterThreads); });
    painters.setMaxThreadCount(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.listing);
        TreeOpsFixture f;
        auto index = std::make_shared<StuckIndex>();
        const LightweightNode stuck = folderRow(f.dir.filePath("unplugged")); // cannot be read: the index is asked
        const LightweightNode other = folderRow(f.dir.makeDir("other"));
        index->stuck = {stuck.path};
        index->filesByFolder[other.path] = {indexedFile(other.path + "/snare.wav")};
        BrowserState state(f.services(index));
        state.tree().setRootNodes({stuck, other});
        BrowserTree tree(state); // listing as the application does
        TreeReveal reveal(tree);

        c.start(state, tree, reveal, stuck);
        ASSERT_TRUE(waitUntil([&] { return index->waiting() == 1; }));
        tree.loadChildren(other.id, true);
        EXPECT_TRUE(waitUntil([&] { return state.tree().expandedFolders().contains(other.id); }));
        std::atomic<bool> painted = false;
        painters.start([&] { painted = true; });
        EXPECT_TRUE(waitUntil([&] { return painted.load(); }));

        index->release();
        painters.waitForDone();
    }
}

// A look at a folder the user started (a click's check, an expansion, a reveal's listing) waits
// on a share: the folder is said not to answer exactly when the share does not. One that stopped
// (nothing of ours has returned from it for the silence) ends the look as far as the user sees: the
// loading mark or the reveal ends and the folder is said not to answer; asked again, it is said
// again at once; what the folder answers later is still taken. One that answers each call,
// however slowly and however long the queue before the look, is never said not to answer, and
// the look ends as it would on a disk. The share is a mount of the test's own whose lane is held
// by reads that answer, or not (LaneReads).
TEST(FolderExpansion, ALookAtAFolderSaysItDoesNotAnswerExactlyWhenItsShareDoesNot)
{
    const struct {
        const char *look;
        bool loaded; // the folder's rows are in
        std::function<void(BrowserState &, BrowserTree &, TreeReveal &, const LightweightNode &)> start;
    } looks[] = {
        {"a click on a loaded folder", true,
         [](BrowserState &, BrowserTree &tree, TreeReveal &, const LightweightNode &folder) { tree.handleNodeTap(folder, false, false, false); }},
        {"a click on a folder not loaded", false,
         [](BrowserState &, BrowserTree &tree, TreeReveal &, const LightweightNode &folder) { tree.handleNodeTap(folder, false, false, false); }},
        {"an expansion", false,
         [](BrowserState &, BrowserTree &tree, TreeReveal &, const LightweightNode &folder) { tree.loadChildren(folder.id, true); }},
        {"a reveal", false, [](BrowserState &state, BrowserTree &, TreeReveal &reveal, const LightweightNode &folder) {
             const QUrl url = QUrl::fromLocalFile(folder.path + "/kick.wav");
             state.beginReveal(url);
             reveal.reveal(url);
         }},
    };
    for (const bool slow : {false, true}) {
        for (const auto &c : looks) {
            SCOPED_TRACE(std::string(c.look) + (slow ? " on a slow share" : " on a stopped share"));
            TreeOpsFixture f;
            const QString top = QFileInfo(f.dir.path()).canonicalFilePath();
            const LightweightNode folder = folderRow(top + "/Share");
            f.dir.makeDir("Share");
            MountTable::setOverrideForTesting(MountTable::parse(
                "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                + QStringLiteral("2 1 0:4002 / %1 rw - fuse.share share rw\n").arg(folder.path).toUtf8()));
            const auto restore = qScopeGuard([] { MountTable::setOverrideForTesting(std::nullopt); });
            const LightweightNode kick = fileRow(folder.path + "/kick.wav");
            f.index->filesByFolder[folder.path] = {indexedFile(kick.path)};
            BrowserState state(f.services(f.index));
            state.tree().setRootNodes({folder});
            if (c.loaded)
                state.tree().setChildren(folder.id, {kick});
            BrowserTree tree(state); // looking as the application does
            QStringList told;
            tree.setNotAnsweringTeller([&](const QString &path) { told.append(path); });
            TreeReveal reveal(tree);
            const bool isReveal = QString(c.look) == "a reveal";
            const auto opened = [&] {
                return isReveal ? state.tree().selectedNodeId() == kick.id
                                : state.tree().expandedFolders().contains(folder.id) && !tree.hasPendingLoads();
            };

            LaneReads reads(folder.path, slow);
            c.start(state, tree, reveal, folder);
            EXPECT_TRUE(told.isEmpty());
            if (slow) {
                // Long past the silence that tells a stopped share, the slow one is still waited for.
                const qint64 from = FileThreads::clockMs();
                waitUntil([&] { return FileThreads::clockMs() - from > FileThreads::silenceMs * 3 / 2; }, 20000);
                EXPECT_TRUE(told.isEmpty());
                EXPECT_FALSE(opened());
                if (!c.loaded && !isReveal) {
                    EXPECT_TRUE(state.tree().loadingNodes().contains(folder.id));
                }
            } else {
                ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }, 20000));
                EXPECT_EQ(told, QStringList{folder.path});
                EXPECT_FALSE(state.tree().loadingNodes().contains(folder.id));
                EXPECT_FALSE(state.isRevealingInBrowser());
                if (isReveal)
                    continue; // the walk is over: its listing's late answer opens nothing
                c.start(state, tree, reveal, folder);
                EXPECT_EQ(told.size(), 2);
                EXPECT_FALSE(state.tree().loadingNodes().contains(folder.id));
            }
            reads.letGo();
            EXPECT_TRUE(waitUntil(opened, 20000));
            EXPECT_EQ(told.size(), slow ? 0 : 2);
        }
    }
}

// A folder a build never reached (cancelled, or on a share that stopped) has its files listed from
// the disk. A share that stopped below a disk folder holds none of the disk's listings: the
// disk's folders open while a folder of the share waits for good; a disk folder holding links
// into the stopped share lists its other entries, and those into a share that answers, files and
// folders, are looked at there and listed. The shares are real mounts of the test's own.
TEST(FolderExpansion, AStoppedShareHoldsNoListingOfTheDisk)
{
    TreeOpsFixture f;
    const QString top = QFileInfo(f.dir.path()).canonicalFilePath();
    // The index holds no folder: every file comes from the disk. The listings own it.
    auto store = std::make_shared<CacheIndexStore>(f.dir.filePath("index.cache"));
    const std::shared_ptr<const BrowserIndexQueries> index(new StoreIndexQueries(*store),
                                                           [store](const StoreIndexQueries *queries) { delete queries; });
    BrowserState state(f.services(index));
    BrowserTree tree(state); // listing as the application does
    // Declared after the tree: at the end the shares go first, and what waits on them fails.
    const QString stopped = f.dir.makeDir("Stopped");
    const QString answering = f.dir.makeDir("Answering");
    StuckMount stuck(stopped, {}, {}, StuckMount::NewFiles::Refused, {QStringLiteral("Pack")});
    StuckMount other(answering, {{QStringLiteral("near.wav"), QByteArray("RIFF")}}, {});
    if (!stuck.mounted() || !other.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    const QString disk = f.dir.makeDir("Disk");
    f.dir.writeFile("Disk/kick.wav", "RIFF");
    for (const auto &[name, target] : {std::pair{"far.wav", top + "/Stopped/Pack/far.wav"},
                                       std::pair{"Lost", top + "/Stopped/Pack"},
                                       std::pair{"near.wav", top + "/Answering/near.wav"},
                                       std::pair{"Near", top + "/Answering"}}) {
        ASSERT_TRUE(QFile::link(target, disk + "/" + name)) << name;
    }
    const LightweightNode pack = folderRow(top + "/Stopped/Pack");
    const LightweightNode diskRow = folderRow(QFileInfo(disk).canonicalFilePath());
    state.tree().setRootNodes({pack, diskRow});

    tree.loadChildren(pack.id, true);
    ASSERT_TRUE(waitUntil([&] { return stuck.waitedOn(); }));
    tree.loadChildren(diskRow.id, true);
    ASSERT_TRUE(waitUntil([&] { return state.tree().expandedFolders().contains(diskRow.id) && !tree.isLoadPending(diskRow.id); },
                          20000));
    QStringList listed = names(state.tree().nodeChildren().value(diskRow.id));
    listed.sort();
    EXPECT_EQ(listed.join(", ").toStdString(), "Near, kick.wav, near.wav");
    EXPECT_FALSE(state.tree().expandedFolders().contains(pack.id));
}

// The lists an expansion makes ahead (a lone subfolder, with nested folders skipped) are made on
// the loaded folder's mount; one that lies on another mount (here a share mounted on the lone
// subfolder) is listed in the share's lane through the gate: listed ahead when the share answers,
// passed by when it does not, and the disk folder opens all the same.
TEST(FolderExpansion, AFolderListedAheadOnAnotherMountIsListedThereOnlyWhileItAnswers)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped share" : "answering share");
        TreeOpsFixture f;
        f.settings.setSkipNestedSubfolders(true);
        const QString top = QFileInfo(f.dir.path()).canonicalFilePath();
        f.dir.makeDir("Disk/Share/Kicks");
        const LightweightNode diskRow = folderRow(top + "/Disk");
        const LightweightNode share = folderRow(top + "/Disk/Share");
        MountTable::setOverrideForTesting(MountTable::parse(
            "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
            + QStringLiteral("2 1 0:4002 / %1 rw - fuse.share share rw\n").arg(share.path).toUtf8()));
        const auto restore = qScopeGuard([] { MountTable::setOverrideForTesting(std::nullopt); });
        BrowserState state(f.services(f.index));
        state.tree().setRootNodes({diskRow});
        BrowserTree tree(state); // listing as the application does
        std::optional<LaneReads> reads;
        if (stopped)
            reads.emplace(share.path, false);

        tree.loadChildren(diskRow.id, true);
        ASSERT_TRUE(waitUntil([&] { return state.tree().expandedFolders().contains(diskRow.id) && !tree.hasPendingLoads(); }, 20000));
        EXPECT_EQ(names(state.tree().nodeChildren().value(diskRow.id)), QStringList{"Share"});
        if (stopped)
            EXPECT_FALSE(state.tree().nodeChildren().contains(share.id));
        else
            EXPECT_EQ(names(state.tree().nodeChildren().value(share.id)), QStringList{"Kicks"});
    }
}
