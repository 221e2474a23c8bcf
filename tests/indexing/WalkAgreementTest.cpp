// What the start-up library check and the quick refresh make of a change below a root is what a
// full walk of the changed tree gives, and what the saved cache gives after a restart.
#include "IndexManagerHarness.h"
#include "PathLists.h"
#include "library/scan/DirectoryListing.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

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
            // finds again.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first" : "again");
                if (startUp) {
                    h.start();
                    h.manager->loadOrSync(h.settings, false);
                } else {
                    h.now = h.now.addSecs(10);
                    ASSERT_TRUE(h.manager->quickRefresh(h.settings));
                }
                h.settle();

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
