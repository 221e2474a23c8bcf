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

// Lib/Root/kick.wav  Lib/Root/Drums/snare.wav  Lib/Root/Locked/hat.wav, indexed with one root.
struct AgreementHarness : IndexManagerHarness {
    QString root = dir.makeDir(QStringLiteral("Lib/Root"));

    AgreementHarness()
    {
        for (const char *file : {"Lib/Root/kick.wav", "Lib/Root/Drums/snare.wav", "Lib/Root/Locked/hat.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        settings.addRoot(root, 0);
    }

    QString at(const char *relative) const { return root + u'/' + QString::fromUtf8(relative); }
    const CacheIndexStore &store() const { return manager->loadedStore(); }
};

// Every folder record with its subfolders and files, and the answers to a few searches, with
// the root's path cut off.
QStringList describe(const CacheIndexStore &store, const QUuid &group, const QString &root)
{
    const auto relative = [&](QStringList paths) {
        for (QString &path : paths)
            path = path.startsWith(root) ? path.mid(root.size()) : path;
        return sorted(paths).join(u',');
    };
    QStringList lines;
    for (const QString &folder : sorted(store.indexedFolderPaths())) {
        const std::optional<DirectoryInfo> info = store.directoryInfo(folder);
        lines.append(relative({folder}) + QStringLiteral(": ") + relative(info->subdirectories) + QStringLiteral(" | ")
                     + relative(paths(info->files)));
    }
    for (const char *query : {"root", "drums", "locked", "kick"})
        lines.append(QString::fromUtf8(query) + QStringLiteral(": ")
                     + relative(paths(store.search(QString::fromUtf8(query), group, true, ListingOptions()))));
    return lines;
}

bool makeLink(const char *target, const QString &at)
{
    return ::symlink(target, QFile::encodeName(at).constData()) == 0;
}

} // namespace

TEST(WalkAgreement, ChangesAfterTheFirstIndexGiveWhatAFullWalkAndTheCacheGive)
{
    struct Case {
        const char *name;
        std::function<void(AgreementHarness &)> change;
        qsizetype files; // indexed once the change is in
    };
    const Case cases[] = {
        {"a new folder", [](AgreementHarness &h) { h.dir.writeFile(QStringLiteral("Lib/Root/Fresh/new.wav"), "x"); }, 4},
        {"a link to the root", [](AgreementHarness &h) { ASSERT_TRUE(makeLink(".", h.at("new_self"))); }, 3},
        {"a link to the root from below", [](AgreementHarness &h) { ASSERT_TRUE(makeLink("..", h.at("Drums/new_up"))); }, 3},
        {"a link above the root", [](AgreementHarness &h) { ASSERT_TRUE(makeLink("../..", h.at("Drums/new_above"))); }, 3},
        {"a link to /", [](AgreementHarness &h) { ASSERT_TRUE(makeLink("/", h.at("new_slash"))); }, 3},
        {"a link to a folder of the root", [](AgreementHarness &h) { ASSERT_TRUE(makeLink("Drums", h.at("new_drums"))); }, 3},
        {"a subfolder that could not be read at the first index", [](AgreementHarness &) {}, 3},
    };
    for (const bool startUp : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (startUp ? " (start-up check)" : " (quick refresh)"));
            AgreementHarness h;
            const QString locked = h.at("Locked");
            const bool unreadable = c.name == cases[6].name;
            if (unreadable)
                DirectoryListing::setFaultForTesting([&](const QString &folder, int step) {
                    return folder == locked && step == DirectoryListing::openStep ? EACCES : 0;
                });
            h.start();
            h.manager->startFullIndex(h.settings, false);
            h.settle();
            DirectoryListing::setFaultForTesting({});
            ASSERT_EQ(h.store().fileInfo(locked + QStringLiteral("/hat.wav")).has_value(), !unreadable);
            letTheClockMove();

            c.change(h);
            if (startUp) {
                h.start();
                h.manager->loadOrSync(h.settings, false);
            } else {
                ASSERT_TRUE(h.manager->quickRefresh(h.settings));
            }
            h.settle();

            const QStringList refreshed = describe(h.store(), h.group(), h.root);
            EXPECT_EQ(indexedFilePaths(h.store()).size(), c.files) << refreshed.join(u'\n').toStdString();
            CacheIndexStore walked(h.dir.filePath(QStringLiteral("Walked.json")));
            walked.buildIndex({ResolvedCollection{h.group(), {QUrl::fromLocalFile(h.root)}, {}}});
            EXPECT_EQ(refreshed, describe(walked, h.group(), h.root));
            CacheIndexStore reloaded(h.cachePath);
            reloaded.loadCache();
            EXPECT_EQ(describe(reloaded, h.group(), h.root), refreshed);
        }
    }
}
