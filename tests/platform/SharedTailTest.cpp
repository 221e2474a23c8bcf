#include "platform/SharedTail.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Cut from strings with storage of their own (ASCII, wider characters), from a literal that
// has none, at the start, inside and at the end. The tail is built on QString's storage through
// calls Qt does not promise to keep (data_ptr, setBegin): should that storage change, the tail
// stops pointing into it or reads wrong here.
TEST(SharedTail, IsTheEndOfTheStringAndStandsApartFromIt)
{
    struct Case {
        QString text;
        qsizetype from;
        bool shared; // in the string's own storage rather than a copy
    };
    const Case cases[] = {
        {QStringLiteral("/Samples/Kick 808.wav").append(u'x').chopped(1), 9, true},
        {QString::fromUtf8("/Lib/Ärger 😀.wav"), 5, true},
        {QStringLiteral("/Samples/Kick.wav"), 0, false},
        {QStringLiteral("/Samples/Kick.wav").append(u'x'), 18, false},
        {QStringLiteral("/literal/name.wav"), 9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString text = c.text;
        const QString expected = text.sliced(c.from);
        QString tail = sharedTail(text, c.from);
        EXPECT_EQ(tail.constData() == text.constData() + c.from, c.shared);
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
