#include "library/index/StableFileID.h"

#include <QHashSeed>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace {

// Paths of 9-16 characters whose first and last eight characters agree: a hash that reads only
// the two ends of a short string (Qt's, on processors with AES instructions) gives each pair one
// value whatever its seed.
TEST(StableFileID, PathsThatShareTheirEndsGetDistinctIds)
{
    const struct {
        const char16_t *a;
        const char16_t *b;
    } pairs[] = {
        {u"/lib/d/d/d/d", u"/lib/d/d/d/d/d/d"},
        {u"/data/d/x.mid", u"/data/d/d/x.mid"},
        {u"/mnt/usb/kit", u"/mnt/usb/usb/kit"},
        {u"/S/aaaaaaaaa.wav", u"/S/aaaaaaaaaaaaa.wav"},
        {u"/ab/cdef/gh.wav", u"/ab/cdXf/gh.wav"}, // one character apart in the middle
        {u"/é/ü/Kick.wav", u"/é/ü/ü/Kick.wav"},
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(QString::fromUtf16(pair.a).toStdString());
        EXPECT_NE(stableFileID(pair.a), stableFileID(pair.b));
    }

    // Every path of that shape over a small alphabet: each its own id.
    QSet<QUuid> ids;
    int count = 0;
    const QString letters = QStringLiteral("ab/");
    for (int middle = 0; middle <= 8; ++middle) {
        int combinations = 1;
        for (int i = 0; i < middle; ++i)
            combinations *= int(letters.size());
        for (int n = 0; n < combinations; ++n) {
            QString path = QStringLiteral("/Samples");
            for (int i = 0, rest = n; i < middle; ++i, rest /= int(letters.size()))
                path += letters[rest % letters.size()];
            path += QStringLiteral("Kick.wav");
            ids.insert(stableFileID(path));
            ++count;
        }
    }
    EXPECT_EQ(ids.size(), count);
}

TEST(StableFileID, EqualPathsGiveEqualIdsWhateverHoldsThem)
{
    const QString path = QStringLiteral("/Users/a/Samples/Kick 120.wav");
    const QString copy = QStringLiteral("/Users/a/Samples/Kick 120.wav/").chopped(1);
    EXPECT_EQ(stableFileID(path), stableFileID(copy));
    EXPECT_EQ(stableFileID(path), stableFileID(QStringView(u"/Users/a/Samples/Kick 120.wav")));
    EXPECT_NE(stableFileID(path), stableFileID(path.left(path.size() - 1)));
}

// Bytes 8-15 are the first eight UTF-8 bytes of the path, short ones padded with 8 + i; under a
// fixed seed bytes 0-7 are the same on every processor.
TEST(StableFileID, HashThenTheFirstEightBytesOfThePath)
{
    // Short paths, paths of exactly eight characters, and characters of two, three and four
    // UTF-8 bytes before, across and after the eighth byte.
    const char *const paths[] = {"", "/", "/abcdef", "/abcdefg", "/abcdefgh", "/Samples/Kick.wav", "/Är/x.wav",
                                 "/abcdefÄ/x", "/日本/x.wav", "/abcde日本", "/😀/a.wav", "/abcdef😀"};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        const QString text = QString::fromUtf8(path);
        QByteArray expected = text.toUtf8().left(8);
        while (expected.size() < 8)
            expected.append(char(8 + expected.size()));
        EXPECT_EQ(stableFileID(text).toRfc4122().mid(8).toHex(), expected.toHex());
    }

    QHashSeed::setDeterministicGlobalSeed();
    const QUuid kick = stableFileID(u"/Users/a/Samples/Kick 120.wav");
    const QUuid shortPath = stableFileID(u"/é");
    QHashSeed::resetRandomGlobalSeed();
    EXPECT_EQ(kick.toString(QUuid::WithoutBraces).toStdString(), "55ad78aa-4414-81fd-2f55-736572732f61");
    EXPECT_EQ(shortPath.toString(QUuid::WithoutBraces).toStdString(), "899db564-4386-8511-2fc3-a90b0c0d0e0f");
}

} // namespace
