/*
 * Checks the card that tells the user about sync issues, first as plain data and then as a widget.
 * A queue of issues goes into SyncIssueCardModel::make, which yields title, message, rows and
 * button titles, and config turns these into a pop-up whose actions call back. The later tests
 * close the loop: scan findings fill a MissingFileTracker, its promptQueue feeds the card, and
 * skipping changes that queue and so what is shown next.
 */
#include "upkeep/views/SyncIssueCard.h"
#include "upkeep/SyncIssueCardModel.h"

#include "ui/AppPopUpView.h"
#include "library/checks/LibraryCheckFindings.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/Palette.h"
#include "ui/PopUpButton.h"
#include "ui/PopUpActionRowButton.h"
#include "platform/Defaults.h"
#include "TempDir.h"
#include "settings/UserSettings.h"

#include <gtest/gtest.h>

namespace {

using Kind = SyncIssue::Kind;
using Row = SyncIssueCardModel::Row;

// The new path is left unset except for a moved folder, the one kind in these cases that has
// somewhere new to point to.
SyncIssue issue(Kind kind, const QString &path, std::optional<QString> newPath = std::nullopt)
{
    return SyncIssue{kind, path, std::move(newPath)};
}

// One row of the table: queue and roots are the input, and the fields after them are what make
// must produce from it. The buttons are listed with the skip title first, then the skip-all title
// if there is one.
struct CardCase {
    const char *what;
    QList<SyncIssue> queue;
    QStringList roots;
    QString title;
    QString message;
    QList<Row> rows;
    QStringList buttons;
};

} // namespace

// The first issue in the queue decides which card is shown, and the rest affect only counts and
// buttons. In the second case three files, two folders and a moved folder wait: the title counts
// the three files, while Skip All covers files and folders together. That is why a single missing
// folder beside a file reads "Folder missing" yet still offers Skip All.
TEST(SyncIssueCardModel, TitlesMessagesRowsAndButtonsFollowTheQueue)
{
    // A path under this folder is shortened, so /home/ann/New/Beats reads ~/New/Beats. The match
    // must end at a whole folder name: /home/anna/A begins with the same letters but is shown in
    // full.
    const QString home = QStringLiteral("/home/ann");
    const QList<CardCase> cases = {
        {"one missing file", {issue(Kind::missingFile, "/R/Kicks/a.wav")}, {}, "File missing",
         "Can't locate a.wav in Kicks.", {Row::attemptResync, Row::removeFromBrowser}, {"Skip"}},
        {"titles count the kind, Skip All the category",
         {issue(Kind::missingFile, "/R/a.wav"), issue(Kind::missingFile, "/R/b.wav"), issue(Kind::missingFolder, "/R/F"),
          issue(Kind::missingFile, "/R/c.wav"), issue(Kind::missingFolder, "/R/G"), issue(Kind::movedFolder, "/O", "/N")},
         {}, "3 files missing", "Can't locate a.wav in R.", {Row::attemptResync, Row::removeFromBrowser},
         {"Skip", "Skip All"}},
        {"two missing folders", {issue(Kind::missingFolder, "/R/Loops"), issue(Kind::missingFolder, "/R/Pads")}, {},
         "2 folders missing", "Can't locate Loops.",
         {Row::attemptResync, Row::locateInFileManager, Row::removeFromBrowser}, {"Skip", "Skip All"}},
        {"one missing folder beside a file", {issue(Kind::missingFolder, "/R/Loops"), issue(Kind::missingFile, "/R/a.wav")},
         {}, "Folder missing", "Can't locate Loops.",
         {Row::attemptResync, Row::locateInFileManager, Row::removeFromBrowser}, {"Skip", "Skip All"}},
        {"a drive with two roots, another drive waiting",
         {issue(Kind::unreachableDrive, "/mnt/Drive"), issue(Kind::unreachableDrive, "/mnt/Other")},
         // a root held by two collections counts once; a neighbour with a longer name not at all
         {"/mnt/Drive", "/mnt/Drive/Samples", "/mnt/Drive/Samples", "/mnt/Drive2/X", "/home/ann/Y"},
         "Can't reach external drive", "Drive containing 2 root folders can't be reached + 1 more.",
         {Row::attemptResync}, {"Skip", "Skip All"}},
        {"a drive holding no root reads as one", {issue(Kind::unreachableDrive, "/mnt/Drive")}, {},
         "Can't reach external drive", "Drive containing 1 root folder can't be reached.", {Row::attemptResync},
         {"Skip"}},
        {"a moved folder", {issue(Kind::movedFolder, "/Old/Beats", "/home/ann/New/Beats")}, {}, "Update detected",
         "Folder Beats updated to ~/New/Beats.", {Row::showInFileManager}, {"Close"}},
        {"moved folders outside the home", {issue(Kind::movedFolder, "/Old/A", "/home/anna/A"), issue(Kind::movedFolder, "/Old/B", "/B")},
         {}, "2 updates detected", "Folder A updated to /home/anna/A.", {Row::showInFileManager},
         {"Close", "Close All"}},
    };
    for (const CardCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<SyncIssueCardModel> card = SyncIssueCardModel::make(c.queue, c.roots, home);
        // The card is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title, c.title);
        EXPECT_EQ(card->messageText(), c.message);
        EXPECT_EQ(card->rows, c.rows);
        QStringList buttons = {card->skipTitle};
        // Appending only when the title is set means the comparison also catches a Skip All
        // offered where none is expected.
        if (card->skipAllTitle)
            buttons.append(*card->skipAllTitle);
        EXPECT_EQ(buttons, c.buttons);
    }
    // An empty queue gives no card at all, rather than one without text.
    EXPECT_FALSE(SyncIssueCardModel::make({}, {}, home));
}

TEST(SyncIssueCardModel, TheCardEmphasisesNamesAndTintsItsRows)
{
    // The folder name holds markup characters and the file name two spaces in a row, so any change
    // made to a name on its way into the pieces would show.
    const auto card = SyncIssueCardModel::make({issue(Kind::missingFile, "/R/<b>&Co/a  b.wav")}, {}, "/home/ann");
    ASSERT_TRUE(card);
    // The extra parentheses keep the macro from splitting the braced list at its commas. The
    // pieces carry the names raw; escaping happens only in messageHtml.
    EXPECT_EQ(card->message,
              (QList<SyncIssueCardModel::Piece>{{"Can't locate ", false}, {"a  b.wav", true}, {" in ", false},
                                                {"<b>&Co", true}, {".", false}}));
    // names are text, never markup
    EXPECT_TRUE(card->messageHtml().contains("<b>&lt;b&gt;&amp;Co</b>"));

    MissingFileTracker tracker;
    int removals = 0;
    SyncIssueCardModel::Actions actions;
    actions.confirmRemoveFromBrowser = [&] { ++removals; };
    // The colour passed in tints the re-sync row, while the removal row keeps a colour of its own.
    const AppPopUpConfig config = card->config(tracker, actions, QColor("#123456"));
    EXPECT_EQ(config.title, "File missing");
    EXPECT_FALSE(config.message);
    ASSERT_EQ(config.actionRows.size(), 2);
    EXPECT_EQ(config.actionRows[0].title, "Attempt re-sync");
    EXPECT_EQ(config.actionRows[0].systemImage, "arrow.triangle.2.circlepath");
    EXPECT_EQ(config.actionRows[0].tint, QColor("#123456"));
    EXPECT_EQ(config.actionRows[1].title, "Remove from browser");
    EXPECT_EQ(config.actionRows[1].tint, QColor("#F07676"));
    // Running the row's action reaches the callback given in actions, which is where removal is
    // left to the caller.
    config.actionRows[1].action();
    EXPECT_EQ(removals, 1);
    ASSERT_EQ(config.bottomButtons.size(), 1);
    EXPECT_EQ(config.bottomButtons[0].tint, Palette::white);
}

// Walks one card through four issues, which come up as drives, then missing folders, then moved
// folders, whatever the order of the paths' names.
TEST(SyncIssueCard, SkippingShowsTheNextIssueUntilTheQueueIsEmpty)
{
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    MissingFileTracker tracker;
    LibraryCheckFindings findings;
    findings.unreachableDrives = {"/mnt/A", "/mnt/B"};
    findings.missingRoots = {"/R/Loops"};
    findings.movedFolders = {{"/Old/M", "/New/M"}};
    tracker.updateFromScan(findings);

    std::optional<SyncIssue> revealed;
    SyncIssueCardModel::Actions actions;
    actions.revealInFileManager = [&](const SyncIssue &shown) { revealed = shown; };
    // Declared after the tracker, settings and callback targets it is given, so it is destroyed
    // before them.
    SyncIssueCard card(tracker, settings, actions);

    // The view is asked for again on each call, so the title is the one showing now and not one
    // kept from before a click.
    const auto shownTitle = [&] { return card.popUpView()->config().title; };
    const auto buttons = [&] {
        QStringList titles;
        for (PopUpButton *button : card.popUpView()->findChildren<PopUpButton *>())
            titles.append(button->text());
        return titles;
    };
    // Returns straight after the click, because a click can change the card and the list of
    // buttons was taken before it. FAIL leaves only this lambda, not the test.
    const auto click = [&](const QString &title) {
        for (PopUpButton *button : card.popUpView()->findChildren<PopUpButton *>()) {
            if (button->text() == title)
                return button->click();
        }
        FAIL() << "no button " << title.toStdString();
    };

    // The "+ 1 more" is the second drive. Once the first is skipped it is alone in its category,
    // so both the suffix and Skip All go.
    EXPECT_EQ(card.model()->messageText(), "A containing 1 root folder can't be reached + 1 more.");
    EXPECT_EQ(buttons(), (QStringList{"Skip", "Skip All"}));
    click("Skip");
    EXPECT_EQ(card.model()->first.path, "/mnt/B");
    EXPECT_EQ(card.model()->messageText(), "B containing 1 root folder can't be reached.");
    EXPECT_EQ(buttons(), QStringList{"Skip"});
    click("Skip");
    EXPECT_EQ(shownTitle(), "Folder missing");
    click("Skip");
    EXPECT_EQ(shownTitle(), "Update detected");
    EXPECT_EQ(buttons(), QStringList{"Close"});
    // A moved folder's card has a single action row, so the first one found is the one that
    // reveals it.
    card.popUpView()->findChild<PopUpActionRowButton *>()->click();
    ASSERT_TRUE(revealed);
    EXPECT_EQ(revealed->newPath, "/New/M");
    click("Close");
    EXPECT_TRUE(tracker.promptQueue().isEmpty());
    // While the layer fades out the card keeps its last content.
    EXPECT_EQ(shownTitle(), "Update detected");
    // A moved folder is remembered by its old path, not its new one.
    EXPECT_EQ(tracker.skippedPromptPaths(), (QSet<QString>{"/mnt/A", "/mnt/B", "/R/Loops", "/Old/M"}));
}

TEST(SyncIssueCard, SkipAllTakesTheWholeCategoryAndKeepsTheRest)
{
    MissingFileTracker tracker;
    LibraryCheckFindings findings;
    findings.missingRoots = {"/R/A", "/R/B", "/R/C"};
    findings.movedFolders = {{"/Old/M", "/New/M"}};
    tracker.updateFromScan(findings);
    auto card = SyncIssueCardModel::make(tracker.promptQueue(), {}, {});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "3 folders missing");
    // The second button is Skip All, present because three folders share the category. Its action
    // works on the tracker directly, so no callbacks are needed.
    card->config(tracker, {}, Palette::white).bottomButtons.at(1).action();
    // The model is a snapshot of the queue, so it has to be made again to see the four issues
    // reduced to one.
    card = SyncIssueCardModel::make(tracker.promptQueue(), {}, {});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Update detected");
    EXPECT_EQ(tracker.promptQueue().size(), 1);
}

