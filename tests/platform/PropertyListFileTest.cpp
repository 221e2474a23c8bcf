#include "platform/PropertyList.h"
#include "platform/PropertyListFile.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The ends of a file tell whether it holds a whole list, and a binary list's top texts are read
// without decoding it: texts short and long, ASCII and not, beside a big list of paths; a list
// cut short, an XML list, a key holding no text and something that is no list give nothing.
TEST(PropertyListFile, ReadsTheTopTextsOfAWholeBinaryListFromItsEnds)
{
    TempDir dir;
    QVariantList paths;
    for (int i = 0; i < 70000; ++i)
        paths.append(QStringLiteral("/Samples/Pack %1/Loop %2.wav").arg(i / 100).arg(i));
    const QString longText = QString(300, QLatin1Char('x'));
    const QVariantMap top{{"HiddenFilePaths", paths},
                          {"name", QStringLiteral("Beats \u2014 caf\u00e9")},
                          {"long", longText},
                          {"count", qint64(3)},
                          {"nameless", QStringLiteral("")}};
    const QByteArray bytes = PropertyList::encodeBinary(top);
    const QString whole = dir.writeFile("whole.plist", bytes);
    {
        PropertyListFile file(whole);
        EXPECT_TRUE(file.looksWhole());
        const QHash<QString, QString> texts = file.topLevelStrings({"name", "long", "count", "nameless", "absent"});
        EXPECT_EQ(texts, (QHash<QString, QString>{{"name", "Beats \u2014 caf\u00e9"}, {"long", longText}, {"nameless", ""}}));
    }

    struct Case {
        const char *what;
        QByteArray bytes;
        bool whole;
    };
    const Case cases[] = {
        {"cut short", bytes.chopped(40), false},
        {"a trailer pointing past its file", bytes.left(bytes.size() - 8) + QByteArray(8, '\x7f'), false},
        {"XML", R"(<?xml version="1.0"?><plist version="1.0"><dict><key>name</key><string>Beats</string></dict></plist>)", true},
        {"XML cut short", R"(<?xml version="1.0"?><plist version="1.0"><dict><key>name</key>)", false},
        {"a top list", PropertyList::encodeBinary(QVariantList{QStringLiteral("name"), QStringLiteral("Beats")}), true},
        {"no list", "name = Beats", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PropertyListFile file(dir.writeFile("case.plist", c.bytes));
        EXPECT_EQ(file.looksWhole(), c.whole);
        EXPECT_TRUE(file.topLevelStrings({"name"}).isEmpty());
    }

    // A pipe without a writer is not waited for.
    const QString pipe = dir.filePath("pipe.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    PropertyListFile fifo(pipe);
    EXPECT_FALSE(fifo.isOpen());
    EXPECT_FALSE(fifo.looksWhole());
}
