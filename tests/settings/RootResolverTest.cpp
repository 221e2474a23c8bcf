#include "platform/Bookmark.h"
#include "platform/Defaults.h"
#include "settings/RootResolver.h"
#include "settings/UserSettings.h"

#include "CapturedConsole.h"
#include "StuckRoot.h"
#include "TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using AnswerKind = RootResolver::Answer::Kind;

TEST(RootResolver, ARootThatDoesNotAnswerHoldsNoOtherAndAnswersLate)
{
    TempDir dir;
    const QString kept = dir.makeDir("Kept");
    const QString share = dir.makeDir("Share");
    const QByteArray keptRoot = Bookmark::create(kept).data;
    const QByteArray goneRoot = dir.filePath("Gone").toUtf8();
    StuckRoot stuck(share);
    RootResolver resolver(stuck.setup());
    QSignalSpy changed(&resolver, &RootResolver::answerChanged);

    // Every ask returns at once; nothing has answered yet.
    for (const QByteArray &root : {keptRoot, goneRoot, stuck.stuck})
        EXPECT_EQ(resolver.answer(root).kind, AnswerKind::waiting);

    bool answered = false;
    QObject context;
    resolver.whenAnswered({keptRoot, goneRoot, stuck.stuck}, &context, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(resolver.answer(keptRoot).kind, AnswerKind::resolved);
    EXPECT_EQ(resolver.answer(keptRoot).resolved.path, kept);
    EXPECT_EQ(resolver.answer(goneRoot).kind, AnswerKind::failed);
    const RootResolver::Answer waiting = resolver.answer(stuck.stuck);
    EXPECT_EQ(waiting.kind, AnswerKind::notAnswering);
    EXPECT_TRUE(waiting.resolved.error.contains(share)) << waiting.resolved.error.toStdString();

    // Asked again while its resolution waits, the root is not resolved a second time: a root that
    // does not answer holds one thread, however often the window asks for it.
    for (int ask = 0; ask < 3; ++ask)
        EXPECT_EQ(resolver.answer(stuck.stuck).kind, AnswerKind::notAnswering);
    EXPECT_EQ(*stuck.stuckAsks, 1);

    changed.clear();
    stuck.release();
    ASSERT_TRUE(waitUntil([&] { return resolver.latest(stuck.stuck).kind == AnswerKind::resolved; }));
    EXPECT_EQ(resolver.latest(stuck.stuck).resolved.path, share);
    EXPECT_TRUE(changed.contains(QVariantList{stuck.stuck}));
}

TEST(RootResolver, SettingsWithARootThatDoesNotAnswer)
{
    TempDir dir;
    const QString kept = dir.makeDir("Kept");
    const QString share = dir.makeDir("Share");
    Defaults defaults(dir.filePath("defaults.plist"));
    {
        UserSettings first(defaults);
        ASSERT_TRUE(first.addRoot(kept, 0));
        ASSERT_TRUE(first.addRoot(share, 0));
    }
    StuckRoot stuck(share);
    CapturedConsole console;
    UserSettings settings(defaults, stuck.setup());
    QSignalSpy again(&settings, &UserSettings::rootAnsweredAgain);

    // The window asks and gets an answer at once: the share does not resolve, the other root does
    // once it has answered.
    EXPECT_FALSE(settings.rootURL(1));
    bool answered = false;
    settings.whenRootsAnswered(&settings, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(settings.rootURL(0), kept);
    EXPECT_FALSE(settings.rootURL(1));
    EXPECT_EQ(settings.rootAnswer(settings.bookmarks().at(0).paths.at(1)).kind, AnswerKind::notAnswering);
    // Adding its folder again adds nothing, though it does not answer.
    EXPECT_FALSE(settings.addRoot(share, 0));
    EXPECT_EQ(settings.bookmarks().at(0).paths.size(), 2);
    const QStringList lines = console.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith("Error resolving bookmark: ")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(share)) << lines.first().toStdString();

    stuck.release();
    ASSERT_TRUE(again.wait(10000));
    EXPECT_EQ(settings.rootURL(1), share);
}
