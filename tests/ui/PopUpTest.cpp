/*
 * Follows pop-ups from the queue that decides which one is shown to the card that draws it. The
 * presenter tests feed in configurations, run the actions of their buttons, and compare what is
 * showing after each step. The view tests build a card directly from a configuration, with no
 * presenter, and check clicks, geometry and text. The last ones measure how long names wrap, by
 * comparing drawn pixels and by reading the lines a label breaks its text into.
 */
#include "ui/AppFont.h"
#include "ui/AppPopUpView.h"
#include "ui/Palette.h"
#include "ui/PopUpActionRowButton.h"
#include "ui/PopUpButton.h"
#include "ui/PopUpPresenter.h"
#include "ui/WrappingLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Sets the title and leaves the other parts at their defaults, so each test adds just the parts it
// is about. Used as it stands, it gives a card with one label and no buttons.
AppPopUpConfig titled(const QString &title)
{
    AppPopUpConfig config;
    config.title = title;
    return config;
}

// The search goes through the whole widget tree below the card. Tests index the result as the
// button row from left to right.
QList<PopUpButton *> buttons(const AppPopUpView &view)
{
    return view.findChildren<PopUpButton *>();
}

} // namespace

// Pop-ups never replace one another: each step below is an assignment or an answer, and the
// row lists the title on screen after each step ("-" for none).
//   "A"  a notice with one "OK"            "A?" a question: "Cancel" and "Go"
//   "x"  PopUpPresenter::dismiss()         "nil" assigning nothing
//   "ok" the first button of the card      "go" the last button; a question's "Go" dismisses
//        once more, as some callers do, then shows the notice "re:" + its title
TEST(PopUpPresenter, PopUpsQueueInOrderAndNoneReplacesAnother)
{
    // Both lists have the same length: shown[i] is the title expected once steps[i] has been
    // carried out.
    struct Case {
        const char *name;
        QStringList steps;
        QStringList shown;
    };
    // In the row with "go", A waits behind Q?. The action closes Q?, dismisses a second time and
    // then assigns "re:Q?". A must stay in the queue through all of this: if it came up as soon as
    // Q? closed, the second dismissal would throw it away. In the row A, B, B, A one B is left
    // waiting, so two dismissals empty the presenter.
    const Case cases[] = {
        {"notices come first in, first out", {"A", "B", "C", "ok", "x", "ok"}, {"A", "A", "A", "B", "C", "-"}},
        {"a question waits for its answer", {"Q?", "A", "ok", "x"}, {"Q?", "Q?", "A", "-"}},
        {"a question waits behind a notice", {"A", "Q?", "ok", "ok"}, {"A", "A", "Q?", "-"}},
        {"a notice already shown is not queued", {"A", "A", "x"}, {"A", "A", "-"}},
        {"a notice already waiting is not queued", {"A", "B", "B", "A", "x", "x"}, {"A", "A", "A", "A", "B", "-"}},
        {"questions that read alike both wait", {"Q?", "Q?", "ok", "ok"}, {"Q?", "Q?", "Q?", "-"}},
        {"an answer's reply comes before those waiting", {"Q?", "A", "go", "ok", "ok"}, {"Q?", "Q?", "re:Q?", "A", "-"}},
        {"assigning nothing dismisses the one shown", {"A", "B", "nil", "nil", "nil"}, {"A", "A", "B", "-", "-"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PopUpPresenter presenter;
        QStringList shown;
        for (const QString &step : c.steps) {
            // Actions run from a copy, as the card runs them.
            const auto press = [&](bool first) {
                // A failed ASSERT leaves this lambda but not the test, so the loop would go on to
                // the next step.
                ASSERT_TRUE(presenter.isShowing());
                const QList<PopUpBottomButton> buttons = presenter.config()->bottomButtons;
                // The copies keep the closure alive while it runs, since its first act is to clear
                // the configuration it came from.
                const std::function<void()> action = first ? buttons.first().action : buttons.last().action;
                action();
            };
            if (step == "x") {
                presenter.dismiss();
            } else if (step == "nil") {
                presenter.setConfig(std::nullopt);
            } else if (step == "ok" || step == "go") {
                press(step == "ok");
            } else if (step.endsWith('?')) {
                AppPopUpConfig question = titled(step);
                question.bottomButtons = {presenter.button("Cancel", Palette::white),
                                          presenter.button("Go", Palette::white, [&presenter, step] {
                                              presenter.dismiss();
                                              AppPopUpConfig reply = titled("re:" + step);
                                              reply.bottomButtons = {presenter.button("OK", Palette::white)};
                                              presenter.setConfig(reply);
                                          })};
                presenter.setConfig(question);
            } else {
                // Each notice is built afresh, with a new button. A repeated "A" must therefore be
                // recognised by what it says, not by being the same object.
                AppPopUpConfig notice = titled(step);
                notice.message = "About " + step;
                notice.bottomButtons = {presenter.button("OK", Palette::white)};
                presenter.setConfig(notice);
            }
            shown << (presenter.isShowing() ? presenter.config()->title : QStringLiteral("-"));
        }
        EXPECT_EQ(shown, c.shown);
        // Every row has to end with an empty queue, so a duplicate that was wrongly kept shows up
        // here even if the titles matched.
        EXPECT_EQ(presenter.waitingCount(), 0);
    }
}

TEST(PopUpPresenter, DismissThenRunsWithNothingShownAndTheNextComesAfter)
{
    PopUpPresenter presenter;
    QSignalSpy changes(&presenter, &PopUpPresenter::configChanged);
    presenter.setConfig(titled("First"));
    presenter.setConfig(titled("Second"));
    // Assigning "Second" puts it in the queue without changing what is shown, so no second signal
    // is sent.
    EXPECT_EQ(changes.count(), 1);
    bool ran = false;
    // The callback runs before dismiss() returns, as the check of "ran" straight after it
    // requires. The next pop-up has to wait until the callback is done.
    presenter.dismiss([&] {
        EXPECT_FALSE(presenter.isShowing());
        ran = true;
    });
    EXPECT_TRUE(ran);
    ASSERT_TRUE(presenter.isShowing());
    EXPECT_EQ(presenter.config()->title, "Second");
    // One signal for "First" and two more from the dismissal: one when the screen is cleared, one
    // when "Second" comes up.
    EXPECT_EQ(changes.count(), 3);
    presenter.dismiss();
    presenter.dismiss();
    // The first of the two dismissals clears "Second" and is the fourth signal. The other finds
    // nothing shown and must stay silent.
    EXPECT_EQ(changes.count(), 4);
}

TEST(PopUpPresenter, BuiltActionsDismissBeforeTheyWork)
{
    PopUpPresenter presenter;
    QStringList seen;
    auto record = [&](const QString &what) {
        // The text is captured by value because the returned closure outlives this call. It reads
        // the presenter when it runs, so the entry tells whether the pop-up was still up at that
        // moment.
        return [&, what] { seen << what + (presenter.isShowing() ? " shown" : " dismissed"); };
    };
    AppPopUpConfig config = titled("Remove?");
    config.bottomButtons = {presenter.button("Cancel", Palette::white),
                            presenter.button("Remove", Palette::warningRed, record("remove"))};
    config.actionRows = {presenter.actionRow("Trash", "trash", std::nullopt, record("row"))};
    config.textField = presenter.textField("Name", "", "Save", Palette::white,
                                           [&](const QString &text) { seen << "confirm " + text + (presenter.isShowing() ? " shown" : " dismissed"); },
                                           record("cancel"));

    // Each action runs from the card's own copy, as the view does, so that dismissing
    // cannot pull the running closure away.
    auto press = [&](const std::function<void()> &action) {
        // Every press needs the configuration on screen again, as the action before it has
        // dismissed it.
        presenter.setConfig(config);
        const std::function<void()> copy = action;
        copy();
        EXPECT_FALSE(presenter.isShowing());
    };
    // Cancel was given no work of its own, so it dismisses and adds nothing to the list, which is
    // why the expected entries begin with "remove".
    press(config.bottomButtons[0].action);
    press(config.bottomButtons[1].action);
    press(config.actionRows[0].action);
    press(config.textField->onCancel);
    presenter.setConfig(config);
    // Confirming takes the typed text, so it does not fit the helper above. The closure belongs to
    // the local configuration and survives the dismissal without a copy.
    config.textField->onConfirm("Drums");
    EXPECT_EQ(seen, (QStringList{"remove dismissed", "row dismissed", "cancel dismissed", "confirm Drums dismissed"}));
    EXPECT_NE(config.bottomButtons[0].id, config.bottomButtons[1].id);
}

TEST(PopUpTextField, ConfirmTrimsAndIgnoresBlankText)
{
    // An empty optional means there is nothing to confirm. Whitespace is removed at the ends and
    // kept inside: "Loops 2" loses its tab and line break but not its space.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"Drums", "Drums"},
        {"  Drums \n", "Drums"},
        {"\tLoops 2\r\n", "Loops 2"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(PopUpTextField::confirmedText(text), expected);
    }
}

TEST(AppPopUpView, TextFieldButtonsRunConfirmAndCancelAsGiven)
{
    QStringList calls;
    AppPopUpConfig config = titled("New collection");
    config.textField = PopUpTextField{"Name", "  Drums  ", "Create", Palette::white,
                                      [&](const QString &text) { calls << "confirm:" + text; },
                                      [&] { calls << "cancel"; }};
    // These closures just record their calls. Nothing dismisses the card, so one view can take the
    // whole series of clicks and keys.
    AppPopUpView view(config);
    ASSERT_NE(view.textField(), nullptr);
    // The field holds the text exactly as configured; trimming happens on confirming.
    EXPECT_EQ(view.textValue(), "  Drums  ");
    const QList<PopUpButton *> row = buttons(view);
    // The configuration lists no bottom buttons: both of these come with the text field.
    ASSERT_EQ(row.size(), 2);
    EXPECT_EQ(row[0]->text(), "Cancel");
    EXPECT_EQ(row[1]->text(), "Create");

    // Five inputs give three calls. The click on Cancel and Return on "  Drums  " each make one,
    // Return and the click on Create with blank text make none, and Create on " Keys" with its
    // line break makes the last.
    QTest::mouseClick(row[0], Qt::LeftButton);
    QTest::keyClick(view.textField(), Qt::Key_Return);
    view.textField()->setText("   ");
    QTest::keyClick(view.textField(), Qt::Key_Return);
    QTest::mouseClick(row[1], Qt::LeftButton);
    view.textField()->setText(" Keys\n");
    QTest::mouseClick(row[1], Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"cancel", "confirm:Drums", "confirm:Keys"}));
}

TEST(AppPopUpView, LaysOutThePartsTheConfigurationHas)
{
    AppPopUpConfig config = titled("Remove folders?");
    config.message = QStringLiteral("plain");
    // With both kinds of message given, the styled one is shown and the plain one is left out.
    config.attributedMessage = QStringLiteral("<b>styled</b>");
    int pressed = -1;
    // Each closure keeps its own copy of the index, so pressing the third button stores 2 and not
    // the final value of the loop counter.
    for (int i = 0; i < 3; ++i)
        config.bottomButtons.append({QUuid::createUuid(), QString::number(i), Palette::white, [&pressed, i] { pressed = i; }});
    config.actionRows = {{QUuid::createUuid(), "Plain", "trash", std::nullopt, {}},
                         {QUuid::createUuid(), "Tinted", "trash", Palette::warningRed, {}}};
    AppPopUpView view(config);
    view.show();

    const auto *message = view.findChild<QLabel *>("message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "<b>styled</b>");
    EXPECT_EQ(view.cardRect().width(), 300);

    // Three buttons share the inner width (300 less 2 × 14) equally, 8 apart.
    const QList<PopUpButton *> row = buttons(view);
    ASSERT_EQ(row.size(), 3);
    // 300 less 28 leaves 272, and two gaps of 8 leave 256 for the buttons. A third of that is
    // 85.33, so whole-pixel widths differ slightly, hence the tolerance of 1.
    const int inner = 300 - 2 * AppPopUpView::padding;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(row[i]->width(), (inner - 16) / 3.0, 1.0);
        EXPECT_EQ(row[i]->height(), 32);
    }
    EXPECT_EQ(row[1]->x() - (row[0]->x() + row[0]->width()), 8);
    EXPECT_EQ(row[0]->x(), view.cardRect().left() + AppPopUpView::padding);
    // QRect::right() is one less than left plus width. Both sides use it, so the difference
    // cancels out.
    EXPECT_EQ(row[2]->geometry().right(), view.cardRect().right() - AppPopUpView::padding);
    QTest::mouseClick(row[2], Qt::LeftButton);
    EXPECT_EQ(pressed, 2);

    const QList<PopUpActionRowButton *> rows = view.findChildren<PopUpActionRowButton *>();
    ASSERT_EQ(rows.size(), 2);
    // A row without a colour of its own falls back to grey.
    EXPECT_EQ(rows[0]->color(), Palette::greyB9);
    EXPECT_EQ(rows[1]->color(), Palette::warningRed);
    // QRect::bottom() is the last row of pixels inside the rectangle, so one more is taken off to
    // get the bare gap. A row at y 100 with height 20 has its bottom at 119, and the next at 134
    // gives 134 - 119 - 1 = 14.
    EXPECT_EQ(rows[1]->y() - rows[0]->geometry().bottom() - 1, 14);
    EXPECT_EQ(view.textField(), nullptr);
}

TEST(AppPopUpView, TitleOnlyCardDrawsJustTheTitle)
{
    // Titles quote user names, which are shown as written, never as markup.
    AppPopUpView view(titled("Delete \"<b>Drums</b> & Bass\"?"));
    view.show();
    ASSERT_EQ(view.findChildren<QLabel *>().size(), 1);
    EXPECT_EQ(view.findChild<QLabel *>()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(buttons(view).isEmpty());
    // The height is the label plus the padding above and below: parts the configuration lacks must
    // not leave any spacing behind.
    EXPECT_EQ(view.cardRect().height(), 2 * AppPopUpView::padding + view.findChild<QLabel *>()->height());
}

TEST(AppPopUpView, NamesInTitlesAndMessagesAreShownAsTyped)
{
    // A folder may well be called "<b>Drums</b>": neither the title nor a plain message is markup.
    AppPopUpConfig config = titled("<b>Drums</b>");
    config.message = QStringLiteral("Remove \"<i>Kit</i>\"?");
    AppPopUpView view(config);
    view.show();
    const QList<QLabel *> labels = view.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    for (const QLabel *label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

namespace {

// How much is drawn: the summed coverage of a widget's pixels over a transparent ground.
qint64 ink(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the ground transparent, so the sum counts
    // the text and not the area of the widget.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Alpha is the same in premultiplied and plain pixels, so it can be added up as it is,
        // whatever the text colour.
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(line[x]);
    }
    return sum;
}

} // namespace

// A file name wider than the card breaks inside the name instead of losing its end at the
// card's edge: the card draws as much of the message as the same text draws on one line.
TEST(AppPopUpView, ALongFileNameWrapsInsideTheNameAndIsDrawnWhole)
{
    const QString name = QStringLiteral("Drum_Break_Stems_Final_Mixdown_Extended.plist.unreadable-20261216-125452-123");
    // One plain and one rich message, as both text formats have to break inside the name.
    AppPopUpConfig plain = titled("Couldn't read your settings");
    plain.message = QStringLiteral("The unreadable file was kept as “%1” in /home/someone/.config.").arg(name);
    AppPopUpConfig rich = titled("Remove from browser?");
    rich.attributedMessage = QStringLiteral("This removes <b>%1</b> from your library.").arg(name);
    for (const AppPopUpConfig &config : {plain, rich}) {
        SCOPED_TRACE(config.title.toStdString());
        AppPopUpView view(config);
        view.show();
        auto *message = view.findChild<QLabel *>("message");
        ASSERT_NE(message, nullptr);
        const QRect inner = view.cardRect().marginsRemoved(QMargins(AppPopUpView::padding, AppPopUpView::padding,
                                                                    AppPopUpView::padding, AppPopUpView::padding));
        EXPECT_TRUE(inner.contains(message->geometry())) << message->geometry().width();

        // The yardstick is the same text in the same font, format and colours, with no wrapping
        // and as wide as it needs to be.
        QLabel line(message->text());
        line.setTextFormat(message->textFormat());
        line.setFont(message->font());
        line.setPalette(message->palette());
        line.resize(line.sizeHint()); // not adjustSize(): that keeps a window within the screen
        // Without this the text could fit on one line, and the comparison below would pass without
        // any wrapping.
        ASSERT_GT(line.width(), inner.width()); // the name alone is wider than the card
        // A ratio near 1 means nothing was cut off: losing a tenth of the text would bring it to
        // about 0.9, well outside the tolerance.
        EXPECT_NEAR(double(ink(message)) / double(ink(&line)), 1.0, 0.04);
    }
}

// A name longer than a line breaks inside itself; the closing quote and question mark that follow
// it never make a line of their own, whatever the width: the name's last letter goes with them.
TEST(AppPopUpView, ClosingMarksStayWithTheLastWordOfALongName)
{
    // Done before the fonts are used below, so that the widths are measured with the application's
    // own font.
    AppFont::install();
    // The first name offers no place to break, the second has underscores, and the third can break
    // at its spaces.
    for (const char *name : {"abcdefghijklmnopqrstuvwxyzabcdefg", "workspace_with_underscores_long",
                             "Film score sessions for the autumn"}) {
        const QString title = QStringLiteral("Delete \u201C%1\u201D?").arg(QString::fromUtf8(name));
        WrappingLabel label(title);
        label.setFont(AppFont::medium16());
        label.setTextFormat(Qt::PlainText);
        // Where a line ends shifts with every pixel of width, so the whole range is tried to catch
        // the widths at which the closing marks would just fall onto a new line.
        for (int width = 100; width <= 300; ++width) {
            const QStringList lines = label.lines(width);
            SCOPED_TRACE(lines.join(" | ").toStdString());
            // Taking the last line below needs a list that is not empty.
            ASSERT_FALSE(lines.isEmpty());
            // The lines are joined with nothing between them, so a space at a break has to stay in
            // one of its two lines.
            EXPECT_EQ(lines.join(QString()), title); // nothing lost or added
            EXPECT_TRUE(std::any_of(lines.last().begin(), lines.last().end(), [](QChar c) { return c.isLetter(); }))
                << "width " << width;
        }
    }

    // In the card, too; a short name stays on one line.
    AppPopUpView view(titled(QStringLiteral("Delete \u201Cworkspace_with_underscores_long_and_longer\u201D?")));
    // The title is the one label on this card. value(0) gives null for an empty list, and the cast
    // gives null for another type, so the check below covers both.
    auto *title = qobject_cast<WrappingLabel *>(view.findChildren<QLabel *>().value(0));
    ASSERT_NE(title, nullptr);
    const QStringList lines = title->lines(title->contentsRect().width());
    // The title has to wrap here, or the check of its last line would say nothing about breaking.
    ASSERT_GT(lines.size(), 1);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("er\u201D?"))) << lines.join(" | ").toStdString();
    WrappingLabel shortName(QStringLiteral("Delete \u201CLoops\u201D?"));
    shortName.setFont(AppFont::medium16());
    // The width is what the card leaves for text once the padding on both sides is taken off.
    EXPECT_EQ(shortName.lines(AppPopUpView::cardWidth - 2 * AppPopUpView::padding).size(), 1);
}
