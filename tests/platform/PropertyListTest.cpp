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
