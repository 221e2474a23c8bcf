#include "ui/AppPopUpView.h"
#include "ui/Palette.h"
#include "ui/PopUpActionRowButton.h"
#include "ui/PopUpButton.h"
#include "ui/PopUpPresenter.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

AppPopUpConfig titled(const QString &title)
{
    AppPopUpConfig config;
    config.title = title;
    return config;
}

QList<PopUpButton *> buttons(const AppPopUpView &view)
{
    return view.findChildren<PopUpButton *>();
}

} // namespace

TEST(PopUpPresenter, ANewConfigurationReplacesTheShownOne)
{
    PopUpPresenter presenter;
    QSignalSpy changes(&presenter, &PopUpPresenter::configChanged);
    bool firstRan = false;
    AppPopUpConfig first = titled("First");
    first.bottomButtons = {presenter.button("OK", Palette::white, [&] { firstRan = true; })};
    presenter.setConfig(first);
    presenter.setConfig(titled("Second"));
    ASSERT_TRUE(presenter.isShowing());
    EXPECT_EQ(presenter.config()->title, "Second");
    EXPECT_TRUE(presenter.config()->bottomButtons.isEmpty());
    EXPECT_FALSE(firstRan);
    EXPECT_EQ(changes.count(), 2);

    presenter.dismiss();
    EXPECT_FALSE(presenter.isShowing());
    presenter.dismiss();
    EXPECT_EQ(changes.count(), 3);

    bool ran = false;
    presenter.setConfig(titled("Third"));
    presenter.dismiss([&] {
        EXPECT_FALSE(presenter.isShowing());
        ran = true;
    });
    EXPECT_TRUE(ran);
}

TEST(PopUpPresenter, BuiltActionsDismissBeforeTheyWork)
{
    PopUpPresenter presenter;
    QStringList seen;
    auto record = [&](const QString &what) {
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
        presenter.setConfig(config);
        const std::function<void()> copy = action;
        copy();
        EXPECT_FALSE(presenter.isShowing());
    };
    press(config.bottomButtons[0].action);
    press(config.bottomButtons[1].action);
    press(config.actionRows[0].action);
    press(config.textField->onCancel);
    presenter.setConfig(config);
    config.textField->onConfirm("Drums");
    EXPECT_EQ(seen, (QStringList{"remove dismissed", "row dismissed", "cancel dismissed", "confirm Drums dismissed"}));
    EXPECT_NE(config.bottomButtons[0].id, config.bottomButtons[1].id);
}

TEST(PopUpTextField, ConfirmTrimsAndIgnoresBlankText)
{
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
    AppPopUpView view(config);
    ASSERT_NE(view.textField(), nullptr);
    EXPECT_EQ(view.textValue(), "  Drums  ");
    const QList<PopUpButton *> row = buttons(view);
    ASSERT_EQ(row.size(), 2);
    EXPECT_EQ(row[0]->text(), "Cancel");
    EXPECT_EQ(row[1]->text(), "Create");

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
    config.attributedMessage = QStringLiteral("<b>styled</b>");
    int pressed = -1;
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
    const int inner = 300 - 2 * AppPopUpView::padding;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(row[i]->width(), (inner - 16) / 3.0, 1.0);
        EXPECT_EQ(row[i]->height(), 32);
    }
    EXPECT_EQ(row[1]->x() - (row[0]->x() + row[0]->width()), 8);
    EXPECT_EQ(row[0]->x(), view.cardRect().left() + AppPopUpView::padding);
    EXPECT_EQ(row[2]->geometry().right(), view.cardRect().right() - AppPopUpView::padding);
    QTest::mouseClick(row[2], Qt::LeftButton);
    EXPECT_EQ(pressed, 2);

    const QList<PopUpActionRowButton *> rows = view.findChildren<PopUpActionRowButton *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->color(), Palette::greyB9);
    EXPECT_EQ(rows[1]->color(), Palette::warningRed);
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
