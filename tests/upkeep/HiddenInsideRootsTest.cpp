/*
 * Checks whether some hidden path lies at or below one of a list of root folders. The static scan
 * is tested alone on small cases; the live object follows a HiddenFileManager and its own roots
 * and may answer only after a scan has ended, so the second test waits after most changes before
 * it reads the answer.
 */
#include "upkeep/HiddenInsideRoots.h"

#include "platform/Defaults.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct HiddenAnswer {
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    MissingFileTracker missing;
    HiddenFileManager manager{defaults, missing};
    HiddenInsideRoots inside{manager};
};

} // namespace

TEST(HiddenInsideRoots, APathAtOrBelowARootCounts)
{
    const struct {
        QSet<QString> paths;
        QStringList roots;
        bool inside;
    } cases[] = {
        {{"/Samples/Drums/kick.wav"}, {"/Samples"}, true},
        {{"/Samples/Drums/kick.wav"}, {"/Samples/"}, true},
        {{"/Samples"}, {"/Samples"}, true},
        {{"/Samples"}, {"/Samples/"}, true},
        {{"/Samples/Drums/kick.wav"}, {"/Sample"}, false},
        {{"/Samples2/kick.wav", "/Other/a.wav"}, {"/Loops", "/Samples"}, false},
        {{"/Samples2/kick.wav", "/Loops/a.wav"}, {"/Samples", "/Loops"}, true},
        {{"/Samples/Drums/kick.wav"}, {}, false},
        {{}, {"/Samples"}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HiddenInsideRoots::scan(c.paths, c.roots), c.inside) << c.roots.join(',').toStdString();
    // Cancelled before it starts, over paths that all miss the root, so no early match can end the
    // scan: the result is nullopt, which a caller can tell from a finished false.
    const std::atomic<bool> cancelled{true};
    QSet<QString> many;
    for (int i = 0; i < 10000; ++i)
        many.insert(QStringLiteral("/Other/%1.wav").arg(i));
    EXPECT_EQ(HiddenInsideRoots::scan(many, {"/Samples"}, &cancelled), std::nullopt);
}

// The answer follows the hidden paths and the roots, and after a burst of changes it is that of
// the last one, whatever order the scans end in.
TEST(HiddenInsideRoots, TheAnswerFollowsTheHiddenPathsAndTheRoots)
{
    HiddenAnswer h;
    QSignalSpy changed(&h.inside, &HiddenInsideRoots::answerChanged);
    h.manager.setHidden(true, {"/Samples/Drums/kick.wav"});
    EXPECT_FALSE(h.inside.answer());
    h.inside.setRoots({"/Samples"});
    QTRY_VERIFY_WITH_TIMEOUT(h.inside.answer(), 10000);
    // Hiding a path while no roots were set left the answer false, so the one signal is for the
    // change to true.
    EXPECT_EQ(changed.count(), 1);

    h.inside.setRoots({"/Loops"});
    QTRY_VERIFY_WITH_TIMEOUT(!h.inside.answer(), 10000);
    h.manager.setHidden(true, {"/Loops/a.wav"});
    QTRY_VERIFY_WITH_TIMEOUT(h.inside.answer(), 10000);
    h.manager.setHidden(false, {"/Loops/a.wav"});
    QTRY_VERIFY_WITH_TIMEOUT(!h.inside.answer(), 10000);

    // Many paths outside the roots, then changes while their scan runs.
    QSet<QString> many;
    for (int i = 0; i < 200000; ++i)
        many.insert(QStringLiteral("/Other/%1/file.wav").arg(i));
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last);
        h.manager.setHiddenPaths(many);
        h.inside.setRoots({"/Samples"});
        h.manager.setHidden(true, {"/Loops/b.wav"});
        h.inside.setRoots({last ? "/Loops" : "/Elsewhere"});
        // Waiting on the answer itself would not do, as an earlier one may already equal the
        // expected value. In the last round /Loops/b.wav is below the root /Loops, giving true;
        // /Elsewhere holds nothing hidden, giving false.
        QTRY_VERIFY_WITH_TIMEOUT(h.inside.isCurrent(), 10000);
        EXPECT_EQ(h.inside.answer(), last);
    }
    // No hidden paths: known at once.
    h.manager.setHiddenPaths({});
    EXPECT_FALSE(h.inside.answer());
}
