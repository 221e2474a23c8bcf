/*
 * Checks the text rules under the index without touching the disk: how a name is cut into
 * lower-case tokens, which folder names a file takes on as keywords, and how paths are shortened,
 * joined and compared as plain strings. The last test fills the root lists of an IndexData by hand
 * and asks which collections a path belongs to.
 */
#include "library/index/IndexData.h"
#include "library/index/IndexTokens.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// A set, because neither the order of the tokens nor how often a word occurs matters.
QSet<QString> set(std::initializer_list<const char *> words)
{
    QSet<QString> result;
    for (const char *word : words)
        result.insert(QString::fromUtf8(word));
    return result;
}

TEST(IndexTokens, TokenizeSplitsAtEverythingButLettersMarksAndNumbers)
{
    struct Case {
        const char *text;
        int minimumLength;
        QSet<QString> tokens;
    };
    // The extension is a token like the rest, so "wav" can be searched for. Superscripts and Roman
    // numeral characters count as numbers and are kept. Text without separators, such as the
    // Japanese name, stays one token, and a minimum length of 2 drops "a" but keeps "bb".
    const Case cases[] = {
        {"Kick_120 BPM (Dry).wav", 1, set({"kick", "120", "bpm", "dry", "wav"})},
        {"  --__..  ", 1, {}},
        {"", 1, {}},
        {"Kick kick KICK", 1, set({"kick"})},
        {"Straße Ölfass", 1, set({"straße", "ölfass"})},
        // A decomposed "é" becomes the composed one, so both spellings find each other.
        {"Cafe\xcc\x81 Noir", 1, set({"caf\xc3\xa9", "noir"})},
        {"Bass ² Ⅻ", 1, set({"bass", "²", "ⅻ"})},
        {"a bb ccc", 2, set({"bb", "ccc"})},
        {"日本語のサンプル", 1, set({"日本語のサンプル"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IndexTokens::tokenize(QString::fromUtf8(c.text), c.minimumLength), c.tokens) << c.text;
}

TEST(IndexTokens, PathKeywordsStartAtTheRootsOwnName)
{
    struct Case {
        const char *file;
        const char *root;
        QSet<QString> keywords;
    };
    // Folders above the root ("users", "a") and the file's own name give no keywords. A slash at
    // the end of the root changes nothing.
    const Case cases[] = {
        {"/Users/a/Samples/Drums/Kicks/k.wav", "/Users/a/Samples", set({"samples", "drums", "kicks"})},
        {"/Users/a/Samples/k.wav", "/Users/a/Samples", set({"samples"})},
        // A root directly below "/" gives the whole folder path.
        {"/Samples/Drums/k.wav", "/Samples", set({"samples", "drums"})},
        {"/Users/a/Samples/Drums/k.wav", "/Users/a/Samples/", set({"samples", "drums"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IndexTokens::pathKeywords(QString::fromUtf8(c.file), QString::fromUtf8(c.root)), c.keywords) << c.file;
}

TEST(IndexTokens, PathArithmetic)
{
    EXPECT_EQ(IndexTokens::deletingLastPathComponent(u"/a/b/c"), u"/a/b");
    // Going up stops at "/", which is its own parent. A slash at the end is not taken for an empty
    // last part, so "/a/b/" gives "/a".
    EXPECT_EQ(IndexTokens::deletingLastPathComponent(u"/a"), u"/");
    EXPECT_EQ(IndexTokens::deletingLastPathComponent(u"/"), u"/");
    EXPECT_EQ(IndexTokens::deletingLastPathComponent(u"/a/b/"), u"/a");
    EXPECT_EQ(IndexTokens::appendingPathComponent(u"/", u"x"), QStringLiteral("/x"));
    EXPECT_EQ(IndexTokens::displayName(u"/a/Left:Right.wav"), QStringLiteral("Left:Right.wav"));

    // A path counts as under itself. The match must end at a whole folder name, which keeps "Drums
    // Extra" out of "Drums", and case matters.
    EXPECT_TRUE(IndexTokens::isPathUnder(u"/Samples/Drums", u"/Samples/Drums"));
    EXPECT_TRUE(IndexTokens::isPathUnder(u"/Samples/Drums/x.wav", u"/Samples/Drums"));
    EXPECT_TRUE(IndexTokens::isPathUnder(u"/Samples/Drums/x.wav", u"/Samples/"));
    EXPECT_FALSE(IndexTokens::isPathUnder(u"/Samples/Drums Extra/x.wav", u"/Samples/Drums"));
    EXPECT_FALSE(IndexTokens::isPathUnder(u"/samples/drums/x.wav", u"/Samples/Drums"));
}

TEST(IndexTokens, GroupsContainingNamesEachCollectionOnce)
{
    IndexData index;
    const QUuid drums = QUuid::createUuid();
    const QUuid all = QUuid::createUuid();
    index.groupRoots[drums] = {QStringLiteral("/Samples/Drums")};
    // The second root lies inside the first, so a file in Drums Extra is covered twice and the
    // collection must still be named once.
    index.groupRoots[all] = {QStringLiteral("/Samples"), QStringLiteral("/Samples/Drums Extra")};
    EXPECT_EQ(index.groupsContaining(u"/Samples/Drums Extra/x.wav"), QList<QUuid>{all});
    EXPECT_EQ(index.groupsContaining(u"/Samples/Drums/x.wav").size(), 2);
    EXPECT_TRUE(index.groupsContaining(u"/Other/x.wav").isEmpty());
}

} // namespace
