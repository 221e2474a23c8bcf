#include "ui/desktop/FileManagerReveal.h"
#include "ui/PopUpPresenter.h"

#include <gtest/gtest.h>

namespace {

struct Calls {
    QList<QUrl> shown;
    QList<QUrl> opened;
    QList<QUrl> reported;
};

FileManagerReveal::Backends fakes(Calls &calls, bool fileManagerAnswers, bool folderOpens)
{
    FileManagerReveal::Backends b;
    // Answers before returning, so the whole chain has run by the time reveal() returns. The
    // lambdas hold calls by reference, so it must outlive the backends.
    b.showItems = [&calls, fileManagerAnswers](const QList<QUrl> &items, std::function<void(bool)> done) {
        calls.shown += items;
        done(fileManagerAnswers);
    };
    b.openFolder = [&calls, folderOpens](const QUrl &folder) {
        calls.opened.append(folder);
        return folderOpens;
    };
    b.reportFailure = [&calls](const QList<QUrl> &items) { calls.reported += items; };
    return b;
}

} // namespace

TEST(FileManagerReveal, SelectsTheItemsThenFallsBackToTheirFoldersThenTellsTheUser)
{
    // Kick and Snare share /S/Drums, which is opened once; Keys adds its parent /S. The web
    // address is not a local file and reaches no backend.
    const QList<QUrl> items{QUrl::fromLocalFile("/S/Drums/Kick.wav"), QUrl::fromLocalFile("/S/Drums/Snare.wav"),
                            QUrl::fromLocalFile("/S/Keys"), QUrl("https://example.org/x")};
    const QList<QUrl> local = items.mid(0, 3);
    const QList<QUrl> folders{QUrl::fromLocalFile("/S/Drums"), QUrl::fromLocalFile("/S")};
    struct Case {
        bool answers, opens;
        QList<QUrl> opened, reported;
    };
    const Case cases[] = {
        {true, true, {}, {}},
        {false, true, folders, {}},
        {false, false, folders, local},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.answers << c.opens);
        Calls calls;
        FileManagerReveal::reveal(items, fakes(calls, c.answers, c.opens));
        EXPECT_EQ(calls.shown, local);
        EXPECT_EQ(calls.opened, c.opened);
        EXPECT_EQ(calls.reported, c.reported);
    }
}

TEST(FileManagerReveal, TheFailureIsAPopUpNamingTheFolder)
{
    PopUpPresenter popUps;
    FileManagerReveal::systemBackends(popUps).reportFailure({QUrl::fromLocalFile("/S/Drums/Kick.wav")});
    ASSERT_TRUE(popUps.isShowing());
    EXPECT_TRUE(popUps.config()->message->contains("/S/Drums"));
    ASSERT_EQ(popUps.config()->bottomButtons.size(), 1);
}
