/*
 * Takes a random id to text and back in either letter case, then feeds the parser malformed texts
 * it must refuse.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>

TEST(Uuid, CanonicalUpperCaseAndStrictParsing)
{
    const QUuid id = Uuid::random();
    const QString text = Uuid::toString(id);
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(Uuid::parse(text), id);
    EXPECT_EQ(Uuid::parse(text.toLower()), id);

    // The misplaced hyphen and the G keep 36 characters, so a length check alone would pass them.
    for (const char *bad : {"", "{" "00000000-0000-0000-0000-000000000000}", "00000000000000000000000000000000",
                            "0000000-00000-0000-0000-000000000000", "G0000000-0000-0000-0000-000000000000",
                            "00000000-0000-0000-0000-0000000000000"})
        EXPECT_FALSE(Uuid::parse(QString::fromLatin1(bad))) << bad;
}
