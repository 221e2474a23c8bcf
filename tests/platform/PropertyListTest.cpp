#include "platform/PropertyList.h"

#include <QDateTime>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

TEST(PropertyList, BinaryRoundTripKeepsEveryType)
{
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
        EXPECT_EQ(map.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(map.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(PropertyList, NarrowTypesAreWidened)
{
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
    EXPECT_EQ(map.value("volume"), QVariant(0.75));
    EXPECT_EQ(map.value("shift"), QVariant(qint64(-2)));
    EXPECT_EQ(map.value("on"), QVariant(true));
    EXPECT_EQ(map.value("names"), QVariant(QVariantList{QStringLiteral("A")}));
}

TEST(PropertyList, RejectsWhatIsNoPropertyList)
{
    EXPECT_FALSE(PropertyList::decode(QByteArray()));
    EXPECT_FALSE(PropertyList::decode("not a plist"));
    EXPECT_FALSE(PropertyList::decode("bplist00garbage"));
    EXPECT_TRUE(PropertyList::encodeBinary(QVariant::fromValue(QSize(1, 2))).isEmpty());
}

namespace {

// A binary list of `depth` arrays, each holding the next, written by hand: the library's own
// writer nests on the call stack as well. Every object is one byte of marker and a one-byte ref.
QByteArray nestedBinaryArrays(int depth, bool loopBack = false)
{
    QByteArray out("bplist00");
    std::vector<quint32> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(quint32(out.size()));
        if (i + 1 < depth || loopBack) {
            out.append(char(0xA1));
            const quint32 ref = i + 1 < depth ? quint32(i + 1) : 0;
            for (int shift = 24; shift >= 0; shift -= 8)
                out.append(char((ref >> shift) & 0xFF));
        } else {
            out.append(char(0xA0));
        }
    }
    const quint32 table = quint32(out.size());
    for (quint32 offset : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((offset >> shift) & 0xFF));
    }
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    auto put64 = [&](int at, quint64 v) {
        for (int i = 0; i < 8; ++i)
            trailer[at + i] = char((v >> (8 * (7 - i))) & 0xFF);
    };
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
    std::vector<quint32> offsets;
    const int levels = 40;
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(quint32(out.size()));
        if (i + 1 < levels)
            out.append(char(0xA2)).append(char(i + 1)).append(char(i + 1));
        else
            out.append(char(0x08));
    }
    const quint32 table = quint32(out.size());
    for (quint32 offset : offsets)
        out.append(char(offset));
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(levels);
    trailer[31] = char(table);
    EXPECT_FALSE(PropertyList::decode(out + trailer));
}

TEST(PropertyList, LongListsKeepTheirOrder)
{
    QVariantList paths;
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
    const qsizetype at = binary.indexOf("Kick");
    ASSERT_GT(at, 0);
    binary[at + 1] = '\0';
    EXPECT_FALSE(PropertyList::decode(binary));
    binary = PropertyList::encodeBinary(QVariantMap{{QStringLiteral("name"), QStringLiteral("Kick")}});
    binary[binary.indexOf("name") + 2] = '\0';
    EXPECT_FALSE(PropertyList::decode(binary));
    for (const char *reference : {"&#0;", "&#x00;"}) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a")
            + reference + "b</string></dict></plist>";
        EXPECT_FALSE(PropertyList::decode(xml)) << reference;
    }
}
