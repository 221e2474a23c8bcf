/*
 * Checks how a file's effective BPM, key and tags follow from its own entries, a detected value
 * and the folders above it, and how paths are picked by root. The tables and the memos live in the
 * same MetadataSnapshot, which the resolving calls update as they walk up the folders. Calls on
 * one snapshot therefore build on each other, and several tests read the memo after a call to see
 * how far the walk went.
 */
#include "library/annotations/MetadataResolution.h"
#include "library/annotations/TagStore.h"

#include <gtest/gtest.h>

namespace {

// Nested folders with different values, 90 and 100, show which level answered. own.wav has both an
// override and a cleared mark so that their precedence can be tested. Each call returns a snapshot
// with empty memos.
MetadataSnapshot bpmSnapshot()
{
    MetadataSnapshot snapshot;
    snapshot.bpmOverrides = {{"/S", 90}, {"/S/Loops", 100}, {"/S/Loops/own.wav", 128}};
    snapshot.clearedBPM = {"/S/Loops/own.wav", "/S/Loops/cleared.wav"};
    return snapshot;
}

} // namespace

TEST(MetadataResolution, EffectiveBPMTakesOwnThenClearedThenDetectedThenNearestFolder)
{
    struct Case {
        const char *path;
        std::optional<qint64> detected;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"/S/Loops/own.wav", 99, 128}, // own override wins over its cleared mark
        {"/S/Loops/cleared.wav", 99, std::nullopt}, // cleared hides the detected value and the folders'
        {"/S/Loops/Deep/detected.wav", 87, 87}, // a detected value ignores the folders
        {"/S/Loops/Deep/plain.wav", std::nullopt, 100}, // the nearest folder wins
        {"/S/plain.wav", std::nullopt, 90}, // a top-level folder's override counts
        {"/plain.wav", std::nullopt, std::nullopt}, // a file directly below "/" has no folder
        {"/T/plain.wav", std::nullopt, std::nullopt},
    };
    // One snapshot serves all the cases, so later ones may find folders already in the memo; that
    // must not change their results.
    MetadataSnapshot snapshot = bpmSnapshot();
    for (const Case &c : cases)
        EXPECT_EQ(inheritedBPMOverride(snapshot, c.path, c.detected), c.expected) << c.path;
}

TEST(MetadataResolution, AncestorWalkRemembersEveryFolderItVisitedAbsenceIncluded)
{
    MetadataSnapshot snapshot = bpmSnapshot();
    // The walk goes B, A, Loops and stops at the 100 it finds there. All three remember 100, and
    // /S with its 90 is never reached.
    EXPECT_EQ(inheritedBPMOverride(snapshot, "/S/Loops/A/B/x.wav", std::nullopt), 100);
    EXPECT_EQ(snapshot.bpmMemo.value("/S/Loops/A/B"), 100);
    EXPECT_EQ(snapshot.bpmMemo.value("/S/Loops/A"), 100);
    EXPECT_EQ(snapshot.bpmMemo.value("/S/Loops"), 100);
    EXPECT_FALSE(snapshot.bpmMemo.contains("/S"));

    EXPECT_EQ(inheritedBPMOverride(snapshot, "/T/U/x.wav", std::nullopt), std::nullopt);
    // Checked before the value, because value() also gives nullopt for a key that is not in the
    // memo.
    ASSERT_TRUE(snapshot.bpmMemo.contains("/T/U"));
    EXPECT_EQ(snapshot.bpmMemo.value("/T/U"), std::nullopt);
    EXPECT_TRUE(snapshot.bpmMemo.contains("/T"));

    // The memo answers for the folders it holds.
    snapshot.bpmMemo.insert("/S/Loops/A", 77);
    // No table holds 77, so this result can only come from the entry planted in the memo.
    EXPECT_EQ(inheritedBPMOverride(snapshot, "/S/Loops/A/y.wav", std::nullopt), 77);
}

TEST(MetadataResolution, EffectiveKeyFollowsTheSameRule)
{
    MetadataSnapshot snapshot;
    snapshot.keyOverrides = {{"/S", "Am"}, {"/S/Keys", "C#m"}, {"/S/Keys/own.wav", "Eb"}};
    snapshot.clearedKey = {"/S/Keys/cleared.wav"};
    EXPECT_EQ(inheritedKeyOverride(snapshot, "/S/Keys/own.wav", QString("D")), "Eb");
    EXPECT_EQ(inheritedKeyOverride(snapshot, "/S/Keys/cleared.wav", QString("D")), std::nullopt);
    EXPECT_EQ(inheritedKeyOverride(snapshot, "/S/Keys/detected.wav", QString("D")), "D");
    // The nearest folder with a key is /S/Keys, so its C#m hides the Am of /S.
    EXPECT_EQ(inheritedKeyOverride(snapshot, "/S/Keys/Deep/x.wav", std::nullopt), "C#m");
    EXPECT_EQ(inheritedKeyOverride(snapshot, "/S/x.wav", std::nullopt), "Am");
    EXPECT_EQ(snapshot.keyMemo.value("/S/Keys/Deep"), "C#m");
}

TEST(MetadataResolution, ResolvedTagsMatchTheTagStoresInheritance)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    MetadataSnapshot snapshot;
    snapshot.tagAssignments = {{"/S", {a}}, {"/S/Kicks", {b}}, {"/S/Kicks/Hard/again.wav", {a}}, {"/top.wav", {b}}};
    snapshot.tagExclusions = {{"/S/Kicks", {a}}, {"/S/Kicks/Hard/none.wav", {b}}};

    const struct {
        const char *path;
        QSet<QUuid> expected;
    } cases[] = {
        {"/S/x.wav", {a}},
        {"/S/Kicks/Hard/x.wav", {b}}, // excluded at Kicks, B added there
        {"/S/Kicks/Hard/again.wav", {a, b}}, // a lower level assigns A again
        {"/S/Kicks/Hard/none.wav", {}},
        {"/top.wav", {b}}, // directly below "/": its own tags only
        {"/", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(resolvedTagIDs(snapshot, c.path), c.expected) << c.path;
        // The root path "/" is checked against the expected tags only, not against the store. For
        // the others this second call finds the folders already memoized and must still agree with
        // TagStore.
        if (QString(c.path).size() > 1) {
            EXPECT_EQ(resolvedTagIDs(snapshot, c.path),
                      TagStore::effectiveTagIDs(c.path, snapshot.tagAssignments, snapshot.tagExclusions))
                << c.path;
        }
    }
    EXPECT_EQ(snapshot.tagMemo.value("/S/Kicks"), QSet<QUuid>{b});
    EXPECT_FALSE(snapshot.tagMemo.contains("/S/Kicks/Hard/x.wav")); // the path itself is not memoized

    // With exclusions but no assignments there is nothing to inherit, so the answer is empty and
    // no folder is put in the memo.
    MetadataSnapshot untagged;
    untagged.tagExclusions = {{"/S", {a}}};
    EXPECT_TRUE(resolvedTagIDs(untagged, "/S/x.wav").isEmpty());
    EXPECT_TRUE(untagged.tagMemo.isEmpty());
}

TEST(MetadataResolution, PathsUnderRootsTakesExactPathsAndPrefixes)
{
    const QSet<QString> paths = {"/A", "/A/x.wav", "/AB/y.wav", "/B/z.wav", "/C"};
    // The second argument matches whole paths, the third matches beginnings. The slash ending
    // "/A/" keeps /AB/y.wav out, and "/A" itself is found only as an exact path.
    QStringList found = pathsUnderRoots(paths, {"/A", "/C"}, {"/A/"});
    // The paths come from a QSet, which has no fixed order.
    found.sort();
    EXPECT_EQ(found, (QStringList{"/A", "/A/x.wav", "/C"}));
}
