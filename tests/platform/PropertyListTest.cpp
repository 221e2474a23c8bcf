/*
 * Tests writing QVariant trees as binary property lists, reading binary and XML ones back, and
 * comparing trees by value and type. Failure shows as an empty optional from decode and as an
 * empty byte array from encodeBinary. Ordinary values go through a round trip and are compared
 * type for type, while hostile shapes such as endless nesting are put together byte by byte, since
 * the encoder would not produce them.
 */
#include "platform/PropertyList.h"
#include "platform/PropertyListBounds.h"

#include <QDateTime>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

TEST(PropertyList, BinaryRoundTripKeepsEveryType)
{
    // Integers are given as qint64 because that is the type decode returns; a plain int would fail
    // the type check below. The date carries half a second, so losing the fraction would show.
    const QVariantMap value{
        {QStringLiteral("bool"), true},
        {QStringLiteral("zero"), qint64(0)},
        {QStringLiteral("negative"), qint64(-3)},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("real"), 0.25},
        {QStringLiteral("string"), QStringLiteral("Kick 128 BPM ✓")},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("date"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 500), QTimeZone::utc())},
        {QStringLiteral("array"), QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}}},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("nested"), false}}},
    };
    const QByteArray bytes = PropertyList::encodeBinary(value);
    ASSERT_TRUE(bytes.startsWith("bplist00"));
    const std::optional<QVariant> decoded = PropertyList::decode(bytes);
    ASSERT_TRUE(decoded);
    const QVariantMap map = decoded->toMap();
    EXPECT_EQ(map.keys(), value.keys());
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
        // The type is compared on its own because QVariant's equality converts between numeric
        // types, so true and 1 could pass as equal.
        EXPECT_EQ(map.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(map.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(PropertyList, NarrowTypesAreWidened)
{
    // int comes back as qint64, float as double and QStringList as QVariantList. Both 0.5f and 0.5
    // are exact in binary, so the widened value can be compared for equality.
    const auto decoded = PropertyList::decode(PropertyList::encodeBinary(QVariantList{int(-7), 0.5f, QStringList{"a"}}));
    ASSERT_TRUE(decoded);
    const QVariantList list = decoded->toList();
    EXPECT_EQ(list[0], QVariant(qint64(-7)));
    EXPECT_EQ(list[1], QVariant(0.5));
    EXPECT_EQ(list[2], QVariant(QVariantList{QStringLiteral("a")}));
}

TEST(PropertyList, ReadsXml)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>volume</key><real>0.75</real>
  <key>shift</key><integer>-2</integer>
  <key>on</key><true/>
  <key>names</key><array><string>A</string></array>
</dict></plist>)";
    const auto decoded = PropertyList::decode(xml);
    ASSERT_TRUE(decoded);
    const QVariantMap map = decoded->toMap();
    // XML gives the same types as a binary list: real is a double, integer a qint64, and an array
    // a QVariantList.
    EXPECT_EQ(map.value("volume"), QVariant(0.75));
    EXPECT_EQ(map.value("shift"), QVariant(qint64(-2)));
    EXPECT_EQ(map.value("on"), QVariant(true));
    EXPECT_EQ(map.value("names"), QVariant(QVariantList{QStringLiteral("A")}));
}

TEST(PropertyList, RejectsWhatIsNoPropertyList)
{
    EXPECT_FALSE(PropertyList::decode(QByteArray()));
    EXPECT_FALSE(PropertyList::decode("not a plist"));
    // The opening is right, but 15 bytes cannot hold the 32-byte trailer that a binary list ends
    // with.
    EXPECT_FALSE(PropertyList::decode("bplist00garbage"));
    // QSize has no counterpart in a property list, so nothing at all is written.
    EXPECT_TRUE(PropertyList::encodeBinary(QVariant::fromValue(QSize(1, 2))).isEmpty());
}

namespace {

// A binary list of `depth` arrays, each holding the next, written by hand: the library's own
// writer nests on the call stack as well. Every object is one byte of marker and a one-byte ref.
QByteArray nestedBinaryArrays(int depth, bool loopBack = false)
{
    // Object i is the array at depth i, with object 0 outermost. Its reference takes four bytes,
    // highest first, because 200,000 objects are more than two bytes can number.
    QByteArray out("bplist00");
    std::vector<quint32> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(quint32(out.size()));
        // The innermost array is empty and ends the chain, unless loopBack makes it refer to
        // object 0 again.
        if (i + 1 < depth || loopBack) {
            // The high half of the marker says array and the low half gives the count: 0xA1 holds
            // one element, 0xA0 none.
            out.append(char(0xA1));
            const quint32 ref = i + 1 < depth ? quint32(i + 1) : 0;
            for (int shift = 24; shift >= 0; shift -= 8)
                out.append(char((ref >> shift) & 0xFF));
        } else {
            out.append(char(0xA0));
        }
    }
    // The offset table follows the last object. At depth 100 that is 8 bytes of header, 99 arrays
    // of 5 bytes and one of 1, so it starts at 504.
    const quint32 table = quint32(out.size());
    for (quint32 offset : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((offset >> shift) & 0xFF));
    }
    QByteArray trailer(32, '\0');
    // Byte 6 of the trailer is the size of an offset and byte 7 the size of a reference; both must
    // match the four-byte loops above.
    trailer[6] = 4;
    trailer[7] = 4;
    auto put64 = [&](int at, quint64 v) {
        for (int i = 0; i < 8; ++i)
            trailer[at + i] = char((v >> (8 * (7 - i))) & 0xFF);
    };
    // Three big-endian numbers close the trailer: the count of objects, the index of the top
    // object and where the offset table starts.
    put64(8, quint64(depth));
    put64(16, 0);
    put64(24, table);
    return out + trailer;
}

QByteArray nestedXmlArrays(int depth)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(depth)
        + QByteArray("</array>").repeated(depth) + "</plist>";
}

// Counts the steps down through first elements until a list is empty. The innermost list adds no
// step, so 100 nested arrays give 99. It loops rather than recurses, so depth costs no call stack.
int nesting(QVariant value)
{
    int depth = 0;
    while (value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty()) {
        value = value.toList().first();
        ++depth;
    }
    return depth;
}

} // namespace

TEST(PropertyList, DeepNestingIsUnreadableNotACrash)
{
    // One depth well within reach and one far beyond it, for both formats. The 1000 below merely
    // tells these two apart and is not the reader's limit.
    for (int depth : {100, 200'000}) {
        SCOPED_TRACE(depth);
        const bool readable = depth < 1000;
        const auto binary = PropertyList::decode(nestedBinaryArrays(depth));
        const auto xml = PropertyList::decode(nestedXmlArrays(depth));
        EXPECT_EQ(binary.has_value(), readable);
        EXPECT_EQ(xml.has_value(), readable);
        if (readable) {
            EXPECT_EQ(nesting(*binary), depth - 1);
            EXPECT_EQ(nesting(*xml), depth - 1);
        }
    }
    // An array that holds itself never ends.
    EXPECT_FALSE(PropertyList::decode(nestedBinaryArrays(3, true)));
}

TEST(PropertyList, SharedObjectsThatExpandBeyondAnyRealFileAreUnreadable)
{
    // Object i is an array of two refs to object i + 1: 40 levels expand to 2^40 values.
    QByteArray out("bplist00");
    // Forty levels are fewer than the hundred that DeepNestingIsUnreadableNotACrash reads, so it
    // is the expansion and not the depth that must be refused.
    std::vector<quint32> offsets;
    const int levels = 40;
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(quint32(out.size()));
        // 0xA2 is an array of two, followed by two one-byte references to the same next object.
        // The last object, 0x08, is the value false.
        if (i + 1 < levels)
            out.append(char(0xA2)).append(char(i + 1)).append(char(i + 1));
        else
            out.append(char(0x08));
    }
    // 39 arrays of 3 bytes and one single byte after the header put the table at 126, so every
    // offset fits in one byte. The whole list is only 198 bytes long.
    const quint32 table = quint32(out.size());
    for (quint32 offset : offsets)
        out.append(char(offset));
    QByteArray trailer(32, '\0');
    // Offsets and references are one byte each. The numbers are big-endian and small, so setting
    // their last bytes, 15 and 31, is enough; the top object stays 0.
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(levels);
    trailer[31] = char(table);
    EXPECT_FALSE(PropertyList::decode(out + trailer));
}

TEST(PropertyList, LongListsKeepTheirOrder)
{
    QVariantList paths;
    // 5,000 elements are too many for the count in the marker and for one-byte references, so the
    // wider forms of both are used.
    for (int i = 0; i < 5000; ++i)
        paths.append(QStringLiteral("/p/%1").arg(i));
    const auto decoded = PropertyList::decode(PropertyList::encodeBinary(QVariantMap{{QStringLiteral("hidden"), paths}}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->toMap().value(QStringLiteral("hidden")).toList(), paths);
}

TEST(PropertyList, StringsHoldingANulAreUnreadableNotACrash)
{
    // The parser's string accessors abort on a NUL inside a string or key.
    QByteArray binary = PropertyList::encodeBinary(QVariantMap{{QStringLiteral("name"), QStringLiteral("Kick")}});
    // ASCII text is stored as plain bytes, so it can be found and changed in place. Length and
    // offsets stay valid, which leaves the NUL as the only thing wrong.
    const qsizetype at = binary.indexOf("Kick");
    ASSERT_GT(at, 0);
    binary[at + 1] = '\0';
    EXPECT_FALSE(PropertyList::decode(binary));
    // Encoded afresh, because the first copy already has a spoilt value; this time the key is hit.
    binary = PropertyList::encodeBinary(QVariantMap{{QStringLiteral("name"), QStringLiteral("Kick")}});
    binary[binary.indexOf("name") + 2] = '\0';
    EXPECT_FALSE(PropertyList::decode(binary));
    // These bytes contain no NUL themselves. It appears only when the decimal or hexadecimal
    // reference is resolved, so searching the raw input for a zero byte would not find it.
    for (const char *reference : {"&#0;", "&#x00;"}) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a")
            + reference + "b</string></dict></plist>";
        EXPECT_FALSE(PropertyList::decode(xml)) << reference;
    }
}

namespace {

// Values that must read back exactly as they were written, type for type.
void expectSame(const QVariant &written, const QVariant &read, const std::string &where)
{
    // The type comes first because toList and toMap would turn another type into an empty
    // container. A failed ASSERT leaves only this call, which keeps the loops below from indexing
    // a shorter list; the callers go on with the next value.
    ASSERT_EQ(read.typeId(), written.typeId()) << where;
    if (written.typeId() == QMetaType::QVariantList) {
        const QVariantList a = written.toList(), b = read.toList();
        ASSERT_EQ(b.size(), a.size()) << where;
        // The path grows with each step down, as in "nested.Kick" or "ints[3]", so a failure names
        // the very value that differs.
        for (qsizetype i = 0; i < a.size(); ++i)
            expectSame(a[i], b[i], where + "[" + std::to_string(i) + "]");
    } else if (written.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = written.toMap(), b = read.toMap();
        ASSERT_EQ(b.keys(), a.keys()) << where;
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            expectSame(it.value(), b.value(it.key()), where + "." + it.key().toStdString());
    } else {
        EXPECT_EQ(read, written) << where;
    }
}

} // namespace

// Our writer against the library's reader: every type, every size class of integer, count and
// reference, text that is not ASCII (outside the first plane too), shared and repeated strings.
TEST(PropertyList, WrittenFilesReadBackIdenticallyThroughTheLibrary)
{
    // The pairs stand on both sides of a change in width: 255 and 256 for one byte, 65535 and
    // 65536 for two, 0xFFFFFFFF and 0x100000000 for four. The negative values check that the sign
    // survives.
    QVariantList ints;
    for (qint64 v : {qint64(0), qint64(1), qint64(14), qint64(15), qint64(255), qint64(256), qint64(65535),
                     qint64(65536), qint64(0xFFFFFFFF), qint64(0x100000000), qint64(-1), qint64(-256),
                     qint64(INT32_MIN), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()})
        ints.append(v);
    QVariantList reals{0.0, -0.5, 1e300, 3.141592653589793, std::numeric_limits<double>::denorm_min()};
    // Dates are stored as seconds from the start of 2001 in UTC, so these are zero, a positive
    // number with a fraction, and a negative one.
    QVariantList dates;
    for (const QDateTime &d : {QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()),
                               QDateTime(QDate(2026, 12, 15), QTime(10, 11, 12, 345), QTimeZone::utc()),
                               QDateTime(QDate(1990, 3, 4), QTime(5, 6, 7), QTimeZone::utc())})
        dates.append(d);
    // 14 is the largest count that fits in a marker; from 15 on it follows as an integer, which
    // takes two bytes for the 300 characters. An emoji is two UTF-16 units, so units and
    // characters differ there. "Kick" appears twice to try a repeated string.
    QVariantList texts{QString(), QStringLiteral("Kick"), QStringLiteral("fourteen chars"),
                       QStringLiteral("fifteen chars!!"), QStringLiteral("Café Ølstykke ñ"), QStringLiteral("鼓 ループ"),
                       QStringLiteral("🥁 drums 🎹"), QString(300, QLatin1Char('x')), QStringLiteral("Kick")};
    // The last blob needs a four-byte count and by itself pushes what follows it past 64 KiB.
    QVariantList blobs{QByteArray(), QByteArray("\x00\xff\x10", 3), QByteArray(20, '\x7f'), QByteArray(70000, 'd')};
    // The same text serves as key and as value, one key is empty, and empty containers sit inside
    // others.
    QVariantMap nested{{QStringLiteral("Kick"), QStringLiteral("Kick")},
                       {QStringLiteral("ключ"), QVariantMap{{QStringLiteral("deeper"), QVariantList{QVariantList{}, QVariantMap{}, false}}}},
                       {QString(), true}};
    QVariantMap many; // more than 65536 objects: references of four bytes, offsets beyond 64 KiB
    QVariantList list;
    for (int i = 0; i < 40000; ++i) {
        many.insert(QStringLiteral("/Samples/Pack %1/Loop %2.wav").arg(i / 100).arg(i), qint64(60 + i % 120));
        list.append(QStringLiteral("/Samples/Hidden %1.wav").arg(i));
    }
    const QVariantMap cases{
        {QStringLiteral("bools"), QVariantList{true, false}}, {QStringLiteral("ints"), ints},
        {QStringLiteral("reals"), reals},                     {QStringLiteral("dates"), dates},
        {QStringLiteral("texts"), texts},                     {QStringLiteral("blobs"), blobs},
        {QStringLiteral("nested"), nested},                   {QStringLiteral("many"), many},
        {QStringLiteral("list"), list},
    };
    for (auto it = cases.cbegin(); it != cases.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QByteArray bytes = PropertyList::encodeBinary(it.value());
        ASSERT_TRUE(bytes.startsWith("bplist00"));
        const std::optional<QVariant> read = PropertyList::decode(bytes);
        ASSERT_TRUE(read);
        expectSame(it.value(), *read, it.key().toStdString());
    }
    // Taken together, many and list bring 80,000 different strings, more than two-byte references
    // can number.
    const std::optional<QVariant> all = PropertyList::decode(PropertyList::encodeBinary(cases));
    ASSERT_TRUE(all);
    expectSame(cases, *all, "all");
    EXPECT_TRUE(PropertyList::same(cases, *all));

    // Each value is a root of its own too.
    for (const QVariant &root : {QVariant(true), QVariant(qint64(-5)), QVariant(QStringLiteral("🎹")), QVariant(QVariantList{})}) {
        // The top object need not be a container, so a lone value has to survive as well.
        const std::optional<QVariant> read = PropertyList::decode(PropertyList::encodeBinary(root));
        ASSERT_TRUE(read);
        expectSame(root, *read, "root");
    }
}

TEST(PropertyList, NestingBeyondWhatCanBeReadIsNotWritten)
{
    QVariant value = QVariantList{};
    // Wrapping ten times more than maxDepth goes clearly past the limit, whether or not the
    // innermost list is counted as a level.
    for (int i = 0; i < PropertyListBounds::maxDepth + 10; ++i)
        value = QVariantList{value};
    EXPECT_TRUE(PropertyList::encodeBinary(value).isEmpty());
    // One value that cannot be written voids the whole list; it is not left out silently.
    EXPECT_TRUE(PropertyList::encodeBinary(QVariantList{QVariant::fromValue(QSize(1, 2))}).isEmpty());
}

TEST(PropertyList, SameMeansSameTypesThroughout)
{
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4), QTimeZone::utc());
    // The second date is the same instant an hour ahead, 04:04 at +01:00 for 03:04 UTC, and dates
    // are compared by instant.
    EXPECT_TRUE(PropertyList::same(QVariantMap{{"a", QVariantList{qint64(1), when}}},
                                   QVariantMap{{"a", QVariantList{qint64(1), when.toOffsetFromUtc(3600)}}}));
    // Numerically equal values of different types are not the same, at the root or inside a list.
    // A list is also not the same as a longer one that starts with it.
    EXPECT_FALSE(PropertyList::same(QVariant(true), QVariant(qint64(1))));
    EXPECT_FALSE(PropertyList::same(QVariant(qint64(2)), QVariant(2.0)));
    EXPECT_FALSE(PropertyList::same(QVariantList{true}, QVariantList{qint64(1)}));
    EXPECT_FALSE(PropertyList::same(QVariantMap{{"a", true}}, QVariantMap{{"b", true}}));
    EXPECT_FALSE(PropertyList::same(QVariantList{true}, QVariantList{true, true}));
    EXPECT_FALSE(PropertyList::same(QVariant(QByteArray("a")), QVariant(QStringLiteral("a"))));
}

// Lists that differ only in the text under one key are written as encodeBinary writes each of
// them, byte for byte: beside a big list, and where a longer text pushes the offsets past two
// bytes.
TEST(PropertyList, EachTextUnderAKeyIsWrittenAsItsOwnList)
{
    // One ASCII text, one longer text that has to be stored as UTF-16, and an empty one, so both
    // the length and the kind of string object vary.
    const QStringList texts{QStringLiteral("Beats"), QStringLiteral("A longer name, caf\u00e9 \u2014 and more"), QString()};
    QVariantList paths;
    for (int i = 0; i < 70000; ++i)
        paths.append(QStringLiteral("/Samples/Pack %1/Loop %2.wav").arg(i / 100).arg(i));
    // The size of an offset is byte 6 of the 32-byte trailer, and 32 - 6 = 26 bytes from the end.
    const auto offsetSize = [](const QByteArray &bytes) { return int(bytes[bytes.size() - 26]); };
    // The map is taken by value, so inserting the text leaves the caller's map as it was.
    const auto with = [](QVariantMap top, const QString &text) {
        top.insert(QStringLiteral("name"), text);
        return PropertyList::encodeBinary(top);
    };
    // Padding before the text that leaves the last object's offset just below 65,536 with the
    // short text, and past it with the long one.
    QVariantMap padded{{QStringLiteral("tail"), QStringLiteral("after the name")}};
    // The size is searched for rather than fixed, since it depends on how many bytes the encoder
    // puts around the padding. The loop stops at the first size where the short text still gets
    // two-byte offsets and the long one four-byte offsets.
    for (qsizetype size = 65400; size < 66000; ++size) {
        padded.insert(QStringLiteral("a padding"), QByteArray(size, 'x'));
        if (offsetSize(with(padded, texts[0])) == 2 && offsetSize(with(padded, texts[1])) == 4)
            break;
    }
    ASSERT_EQ(offsetSize(with(padded, texts[1])), 4);

    const QVariantMap cases[] = {
        {{QStringLiteral("HiddenFilePaths"), paths}, {QStringLiteral("volume"), 0.5}},
        padded,
    };
    for (const QVariantMap &top : cases) {
        // The map is passed without the key; the call supplies it for each text and returns the
        // lists in the order of the texts. The size is asserted before the results are indexed.
        const QList<QByteArray> each = PropertyList::encodeBinaryEach(top, QStringLiteral("name"), texts);
        ASSERT_EQ(each.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i)
            EXPECT_EQ(each[i], with(top, texts[i])) << i;
    }
}
