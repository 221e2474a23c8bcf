#include "library/index/SharedTail.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Cut from strings with storage of their own (ASCII, wider characters), from a literal that
// has none, at the start, inside and at the end.
TEST(SharedTail, IsTheEndOfTheStringAndStandsApartFromIt)
{
    struct Case {
        QString text;
        qsizetype from;
    };
    const Case cases[] = {
        {QStringLiteral("/Samples/Kick 808.wav").append(u'x').chopped(1), 9},
        {QString::fromUtf8("/Lib/Ärger 😀.wav"), 5},
        {QStringLiteral("/Samples/Kick.wav"), 0},
        {QStringLiteral("/Samples/Kick.wav").append(u'x'), 18},
        {QStringLiteral("/literal/name.wav"), 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString text = c.text;
        const QString expected = text.sliced(c.from);
        QString tail = sharedTail(text, c.from);
        EXPECT_EQ(tail, expected);
        EXPECT_EQ(tail.size(), expected.size());
        EXPECT_EQ(tail.utf16()[tail.size()], u'\0');

        // Writing to one leaves the other as it was.
        tail.append(QStringLiteral(".bak"));
        EXPECT_EQ(tail, expected + QStringLiteral(".bak"));
        EXPECT_EQ(text, c.text);
        QString again = sharedTail(text, c.from);
        text[0] = u'!';
        EXPECT_EQ(again, expected);

        // The tail outlives the string it was cut from.
        const QString changed = text.sliced(c.from);
        QString kept = sharedTail(text, c.from);
        text = QString();
        EXPECT_EQ(kept, changed);
        kept.prepend(u'/');
        EXPECT_EQ(kept, u'/' + changed);
    }
}

} // namespace
