#include "upkeep/StoredPathSet.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QStringList strings(const QVariantList &array)
{
    QStringList out;
    for (const QVariant &item : array)
        out.append(item.toString());
    return out;
}

// Each path made anew, so that its text is its own, as a string read from elsewhere would be.
QString ownCopy(const char *path)
{
    return QString::fromUtf8(QByteArray(path));
}

} // namespace

// The array written after each round of changes lists the set's paths once each, in the order
// read and then added, whichever array the round edits: a spare copy given back in time, the
// array written before (one round behind), or a copy made on the spot because the array before
// is still held elsewhere, where it never changes; and whether the entries share their text with
// the set's paths or not.
TEST(StoredPathSet, EachWrittenArrayListsTheSetOnceInAFixedOrder)
{
    StoredPathSet set(QSet<QString>{"/a", "/b", "/c"}, QVariantList{ownCopy("/a"), ownCopy("/b"), ownCopy("/c")});
    // What the round edits; the one marked `held` writes an array the defaults' writer then
    // holds for two rounds, until it would be the array before.
    enum class Edits { copy, spare, arrayBefore, held };
    const struct {
        const char *name;
        Edits edits;
        std::function<void()> change;
        QStringList array;
    } rounds[] = {
        {"nothing changed", Edits::copy, [] {}, {"/a", "/b", "/c"}},
        {"paths whose text is not the set's", Edits::copy, [&] { set.remove("/b"); set.insert("/d"); }, {"/a", "/c", "/d"}},
        {"added, then taken out again", Edits::arrayBefore, [&] { set.insert("/e"); set.remove("/e"); set.insert("/f"); },
         {"/a", "/c", "/d", "/f"}},
        {"taken out, then back", Edits::spare, [&] { set.remove("/a"); set.insert("/a"); set.remove("/d"); }, {"/a", "/c", "/f"}},
        {"already there, or never there", Edits::arrayBefore, [&] { set.insert("/c"); set.remove("/x"); }, {"/a", "/c", "/f"}},
        {"an array the writer takes", Edits::held, [&] { set.insert("/g"); }, {"/a", "/c", "/f", "/g"}},
        {"one more", Edits::arrayBefore, [&] { set.insert("/i"); }, {"/a", "/c", "/f", "/g", "/i"}},
        {"while the array before is held", Edits::copy, [&] { set.remove("/c"); set.remove("/i"); }, {"/a", "/f", "/g"}},
        {"the last ones", Edits::arrayBefore, [&] { set.remove("/a"); set.remove("/f"); set.remove("/g"); set.insert("/h"); },
         {"/h"}},
    };
    QVariantList held;
    QStringList heldStrings;
    int heldRounds = 0;
    for (const auto &round : rounds) {
        if (round.edits == Edits::spare) {
            QVariantList spare = StoredPathSet::spareOf(set.lastStored());
            EXPECT_TRUE(set.takeSpare(spare, set.storedId())) << round.name;
        }
        if (round.edits == Edits::held)
            EXPECT_TRUE(set.hasSpare()) << round.name;
        else
            EXPECT_EQ(set.hasSpare(), round.edits != Edits::copy) << round.name << ": whether there is a spare";
        round.change();
        QList<QVariantList> letGo;
        const QStringList written = strings(set.stored(letGo));
        EXPECT_EQ(written, round.array) << round.name;
        QStringList sorted = written;
        sorted.sort();
        QStringList paths(set.paths().cbegin(), set.paths().cend());
        paths.sort();
        EXPECT_EQ(sorted, paths) << round.name;
        EXPECT_EQ(strings(held), heldStrings) << round.name << ": an array held elsewhere changed";
        if (round.edits == Edits::held) {
            held = set.lastStored();
            heldStrings = strings(held);
            heldRounds = 2;
        } else if (heldRounds > 0 && --heldRounds == 0) {
            held = QVariantList();
            heldStrings = QStringList();
        }
    }
}

TEST(StoredPathSet, ASpareOfAnArrayNoLongerStoredIsRefused)
{
    StoredPathSet set(QSet<QString>{"/b", "/a"});
    EXPECT_EQ(strings(set.lastStored()), QStringList({"/a", "/b"})) << "a set with no stored form is stored sorted";
    const quint64 first = set.storedId();
    QVariantList spare = StoredPathSet::spareOf(set.lastStored());
    set.insert("/c");
    QList<QVariantList> letGo;
    set.stored(letGo);
    EXPECT_NE(set.storedId(), first);
    EXPECT_FALSE(set.takeSpare(spare, first));
    EXPECT_EQ(spare.size(), 2) << "a refused spare is left with the caller";
    // Two changes on, the array before the last one no longer serves.
    set.insert("/d");
    set.stored(letGo);
    EXPECT_TRUE(set.hasSpare());
    set.insert("/e");
    set.stored(letGo);
    EXPECT_EQ(strings(set.lastStored()), QStringList({"/a", "/b", "/c", "/d", "/e"}));
    // Another set's array cannot be taken for this one's.
    StoredPathSet other(QSet<QString>{"/z"});
    EXPECT_NE(other.storedId(), set.storedId());
}
