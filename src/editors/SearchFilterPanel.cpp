/*
 * Builds the card's controls, connects each to an edit of the model and copies the model's state
 * back into them. Control runs in a circle: a click calls the model, the model writes the bound
 * filters and emits changed, and refresh then updates every control from the model. The circle
 * ends there because the buttons act on clicked, which setChecked does not emit, and because
 * refresh blocks the signals of a BPM field while it sets the text. Controls therefore do not
 * decide their own state; what they show comes from the next refresh.
 */
#include "editors/SearchFilterPanel.h"

#include "editors/BPMField.h"
#include "editors/ChangeMotion.h"
#include "editors/EditorControls.h"
#include "editors/PianoKeyGrid.h"
#include "editors/TagGridView.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/Icon.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int sectionSpacing = 5;
constexpr int relativeToggleWidth = 22;
constexpr double tagGridMaxHeight = 112;

using Field = SearchFilterPanelModel::BPMField;
using Section = SearchFilterPanelModel::Section;

// One of the Files / Folder tabs: its title over an underline, in the accent colour and two
// pixels high while current, a thin grey line otherwise; between the two while it changes.
class ModeTab : public QAbstractButton {
public:
    ModeTab(UserSettings &settings, const QString &title, QWidget *parent)
        : QAbstractButton(parent)
        , settings_(settings)
        , motion_(new ChangeMotion(this))
        , current_(motion_->follow(0.0))
    {
        setText(title);
        // A checkable button flips itself when clicked, so a click on the current tab unchecks it.
        // The model emits changed even when the mode stays the same, and the refresh that follows
        // checks the tab again.
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        // The width hint of 100 is ignored, so the equal stretch factors in the row alone split
        // the width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(sizeHint().height());
        connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
        connect(this, &QAbstractButton::toggled, this, [this](bool on) { motion_->set(current_, on ? 1.0 : 0.0); });
    }

    // Adds 3 above the title, the line height of the font, 8 of space and a slot of 2 for the
    // underline: a line height of 17 gives 30.
    QSize sizeHint() const override
    {
        return {100, 3 + QFontMetrics(AppFont::medium14()).height() + 8 + 2};
    }

protected:
    // Title and underline follow the same animated value: at 0.5 the title is halfway from grey to
    // white and the line is 1.5 high.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double current = current_->toDouble();
        const QFontMetrics metrics(AppFont::medium14());
        painter.setFont(AppFont::medium14());
        painter.setPen(Motion::mixColors(Palette::grey6A, Palette::white, current));
        painter.drawText(QRect(0, 3, width(), metrics.height()), Qt::AlignCenter | Qt::TextSingleLine, text());
        // The line grows from 1 to 2 high at the bottom of its slot, a part of a pixel at a time.
        const double lineHeight = 1 + current;
        // Without antialiasing a height such as 1.5 would jump between whole pixels.
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath line;
        line.addRect(QRectF(0, height() - lineHeight, width(), lineHeight));
        painter.fillPath(line, Motion::mixColors(Palette::grey3A, Palette::themeColor(settings_), current));
    }

private:
    UserSettings &settings_;
    // Must stay declared before current_, whose initialiser calls follow on it: members are
    // initialised in the order of their declaration.
    ChangeMotion *motion_;
    AnimatedValue *current_;
};

// The layout installed here is a QVBoxLayout without margins, which is what lets the section
// builders cast the result of layout() with static_cast.
QWidget *sectionColumn(QWidget *parent, int spacing)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

// Creates every control before the first refresh, which dereferences all of them without a null
// check. A control added to refresh must therefore be created above that call. The tabs come first
// because the gap at the top of the column is taken from their height.
SearchFilterPanel::SearchFilterPanel(UserSettings &settings, TagStore &tags, PopUpPresenter &popUps,
                                     SearchFiltersBinding filters, bool hasSearchTerm, QWidget *parent)
    : EditorCard(parent)
    , settings_(settings)
    , tags_(tags)
    , popUps_(popUps)
    , model_(std::move(filters), hasSearchTerm)
{
    QVBoxLayout *stack = this->column();
    // The tabs reach over the card's inner padding to its edges: they are placed by hand over
    // a gap of their height (and 2 below them) at the top of the column.
    tabs_ = makeModeTabs();
    stack->addSpacing(tabs_->sizeHint().height() + 2 + contentSpacing);
    stack->addWidget(makeKeySection());
    stack->addWidget(makeBPMSection());
    stack->addWidget(makeTagsSection());

    shuffleButton_ = new IconTextButton(QStringLiteral("PhShuffleAngular"), QStringLiteral("Shuffle results"), this);
    shuffleButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    shuffleButton_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(shuffleButton_, &QAbstractButton::clicked, &model_, &SearchFilterPanelModel::toggleShuffle);
    // The position arrives in the button's own coordinates, while the menu opens at a global one.
    connect(shuffleButton_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showShuffleMenu(shuffleButton_->mapToGlobal(pos)); });
    stack->addWidget(shuffleButton_);

    // A click on the empty background ends typing in a BPM field; focus on another control is left
    // alone.
    connect(this, &EditorCard::backgroundClicked, this, [this] {
        if (QWidget *focused = focusWidget(); focused == minField_ || focused == maxField_)
            focused->clearFocus();
    });
    connect(&model_, &SearchFilterPanelModel::changed, this, &SearchFilterPanel::refresh);
    // The toggle and the shuffle button are handed their colours in refresh, so a new theme needs
    // a refresh and not just a repaint.
    connect(&settings_, &UserSettings::selectedThemeChanged, this, &SearchFilterPanel::refresh);
    refresh();
}

// The row is a child of the card but joins no layout; resizeEvent gives it its place. Equal
// stretch factors make both tabs half as wide as the card.
QWidget *SearchFilterPanel::makeModeTabs()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    filesTab_ = new ModeTab(settings_, QStringLiteral("Files"), row);
    folderTab_ = new ModeTab(settings_, QStringLiteral("Folder"), row);
    layout->addWidget(filesTab_, 1);
    layout->addWidget(folderTab_, 1);
    connect(filesTab_, &QAbstractButton::clicked, this, [this] { model_.setSearchMode(SearchFilters::Mode::Files); });
    connect(folderTab_, &QAbstractButton::clicked, this, [this] { model_.setSearchMode(SearchFilters::Mode::Folder); });
    return row;
}

// Builds a title with a "Clear" button at the right end and stores that button in the member for
// its section. Each section needs its header made once before refresh runs, since refresh enables
// or disables all three buttons.
QWidget *SearchFilterPanel::sectionHeader(const QString &title, Section section)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFont::medium14());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::white);
    label->setPalette(palette);
    auto *clear = new TextButton(QStringLiteral("Clear"), AppFont::regular10(), row);
    clear->setColor(Palette::greyB9);
    clear->setDisabledColor(Palette::grey6A);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(clear);
    switch (section) {
    case Section::key:
        keyClear_ = clear;
        connect(clear, &QAbstractButton::clicked, &model_, &SearchFilterPanelModel::clearKey);
        break;
    case Section::bpm:
        bpmClear_ = clear;
        connect(clear, &QAbstractButton::clicked, &model_, &SearchFilterPanelModel::clearBPM);
        break;
    case Section::tags:
        tagsClear_ = clear;
        connect(clear, &QAbstractButton::clicked, &model_, &SearchFilterPanelModel::clearTags);
        break;
    }
    return row;
}

// A tap on the grid only edits the filter; the grid shows its new marks when refresh hands it the
// selected and relative pitch.
QWidget *SearchFilterPanel::makeKeySection()
{
    QWidget *section = sectionColumn(this, sectionSpacing);
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    layout->addWidget(sectionHeader(QStringLiteral("Key"), Section::key));
    keyGrid_ = new PianoKeyGrid(settings_, section);
    connect(keyGrid_, &PianoKeyGrid::keyTapped, &model_, &SearchFilterPanelModel::selectKey);
    layout->addWidget(keyGrid_);

    relativeToggle_ = new IconTextButton(QStringLiteral("PhLink"), QString());
    relativeToggle_->setFixedWidth(relativeToggleWidth);
    const KeyModeRow row = KeyModeRow::make(settings_, section, relativeToggle_);
    majorButton_ = row.major;
    minorButton_ = row.minor;
    // The flag means minor, so false picks major and true picks minor.
    connect(majorButton_, &QAbstractButton::clicked, this, [this] { model_.setKeyMode(false); });
    connect(minorButton_, &QAbstractButton::clicked, this, [this] { model_.setKeyMode(true); });
    connect(relativeToggle_, &QAbstractButton::clicked, &model_, &SearchFilterPanelModel::toggleIncludeRelative);
    layout->addWidget(row.row);
    return section;
}

// Sends typed text through the model, which cleans it and sets the bound. With "120" in the field,
// typing a 5 at the end gives "1205"; the model keeps "120", and the field goes back to that.
QLineEdit *SearchFilterPanel::makeBPMField(const QString &placeholder, Field field)
{
    auto *edit = new QLineEdit(this);
    BPMField::style(edit, placeholder);
    edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(edit, &QLineEdit::textChanged, this, [this, edit, field](const QString &text) {
        // Text the model already holds is no edit. Returning here keeps a setText with the model's
        // own text from writing the filters again.
        if (text == model_.bpmText(field))
            return;
        const QString shown = model_.bpmTextChanged(field, text);
        // The model's changed signal has already run refresh by now, which usually leaves the
        // cleaned text in the field, so this acts only when the two still differ.
        if (edit->text() != shown)
            edit->setText(shown);
    });
    return edit;
}

QWidget *SearchFilterPanel::makeBPMSection()
{
    QWidget *section = sectionColumn(this, sectionSpacing);
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    layout->addWidget(sectionHeader(QStringLiteral("BPM"), Section::bpm));
    auto *row = new QWidget(section);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(sectionSpacing);
    // Both fields start as children of the card; adding them to the row's layout below makes the
    // row their parent.
    minField_ = makeBPMField(QStringLiteral("Exact / Min"), Field::min);
    maxField_ = makeBPMField(QStringLiteral("Max"), Field::max);
    auto *dash = new QLabel(QStringLiteral("-"), row);
    dash->setFont(AppFont::regular11());
    QPalette palette = dash->palette();
    palette.setColor(QPalette::WindowText, Palette::grey6A);
    dash->setPalette(palette);
    rowLayout->addWidget(minField_, 1);
    rowLayout->addWidget(dash);
    rowLayout->addWidget(maxField_, 1);
    layout->addWidget(row);
    return section;
}

// The grid gets callbacks instead of a copy of the chosen tags: it asks the model for the state of
// a tag and reports a toggle to it. The third callback does nothing here.
QWidget *SearchFilterPanel::makeTagsSection()
{
    QWidget *section = sectionColumn(this, sectionSpacing);
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    layout->addWidget(sectionHeader(QStringLiteral("Tags"), Section::tags));
    tagGrid_ = new TagGridView(
        settings_, tags_, popUps_, [this](const QUuid &id) { return model_.tagState(id); },
        [this](const QUuid &id) { model_.toggleTag(id); }, [](const QUuid &) {}, tagGridMaxHeight, section);
    layout->addWidget(tagGrid_);
    return section;
}

QLineEdit *SearchFilterPanel::bpmField(Field field) const
{
    return field == Field::min ? minField_ : maxField_;
}

TextButton *SearchFilterPanel::clearButton(Section section) const
{
    switch (section) {
    case Section::key:
        return keyClear_;
    case Section::bpm:
        return bpmClear_;
    case Section::tags:
        return tagsClear_;
    }
    // Reached only by a value outside the three enumerators.
    return nullptr;
}

QAbstractButton *SearchFilterPanel::modeTab(SearchFilters::Mode mode) const
{
    return mode == SearchFilters::Mode::Files ? filesTab_ : folderTab_;
}

// No layout manages the tabs, so every resize must place them again: across the full card width,
// below the top padding.
void SearchFilterPanel::resizeEvent(QResizeEvent *event)
{
    EditorCard::resizeEvent(event);
    const QRect card = cardRect();
    tabs_->setGeometry(card.left(), card.top() + int(Layout::popUpPadding), card.width(), tabs_->sizeHint().height());
}

// Loads the field texts first, which also emits changed and so refreshes every control. On the
// first show this happens before animation is switched on; in the opposite order the opening state
// would count as a change to animate.
void SearchFilterPanel::showEvent(QShowEvent *event)
{
    EditorCard::showEvent(event);
    model_.loadBPMTexts();
    // From here on every change of the filters moves the controls that follow them.
    ChangeMotion::setAnimatesUnder(this, true);
}

// The enabled test matters on its own: clearing the last filter leaves the shuffle seed in place,
// so the results can count as shuffled while the button is disabled.
void SearchFilterPanel::showShuffleMenu(const QPoint &globalPos)
{
    // The menu holds "Re-shuffle" while shuffled and nothing otherwise.
    if (!model_.isShuffled() || !shuffleButton_->isEnabled())
        return;
    QMenu menu(this);
    QAction *reshuffle = menu.addAction(Icon::icon(QStringLiteral("shuffle"), Palette::greyB9), QStringLiteral("Re-shuffle"));
    // exec waits until the menu closes and returns null when it is dismissed, which matches no
    // action.
    if (menu.exec(globalPos) == reshuffle)
        model_.reshuffle();
}

// Copies the model's state into the controls and must not cause an edit, since it runs inside each
// edit's changed signal. Setting the same state again is expected: the key grid's setters, for
// example, return early on an equal value.
void SearchFilterPanel::refresh()
{
    const SearchFilters filters = model_.filters();
    const QColor theme = Palette::themeColor(settings_);
    filesTab_->setChecked(filters.mode == SearchFilters::Mode::Files);
    folderTab_->setChecked(filters.mode == SearchFilters::Mode::Folder);

    keyGrid_->setSelectedPitch(model_.selectedPitch());
    keyGrid_->setRelativePitch(model_.relativePitch());
    keyGrid_->setQuality(model_.quality());
    const double rowOpacity = model_.keyModeRowOpacity();
    majorButton_->setLook(model_.modeButtonLook(false));
    minorButton_->setLook(model_.modeButtonLook(true));
    majorButton_->setOpacity(rowOpacity);
    minorButton_->setOpacity(rowOpacity);
    relativeToggle_->setColor(model_.isRelativeToggleOn() ? theme : Palette::greyB9);
    // The two factors multiply: 0.35 * 1.0 without a key, 1.0 * 0.5 for a key without a mode, and
    // 1.0 once a mode is chosen.
    relativeToggle_->setOpacity(rowOpacity * model_.relativeToggleOpacity());
    relativeToggle_->setToolTip(model_.relativeKeyHelp());

    for (const auto &[field, edit] : {std::pair{Field::min, minField_}, std::pair{Field::max, maxField_}}) {
        // An equal text is left alone because setText moves the cursor to the end, which would
        // disturb typing in the middle of a number. The blocker keeps textChanged from entering
        // the edit handler again.
        if (edit->text() != model_.bpmText(field)) {
            const QSignalBlocker quiet(edit);
            edit->setText(model_.bpmText(field));
        }
    }
    keyClear_->setEnabled(model_.isSectionActive(Section::key));
    bpmClear_->setEnabled(model_.isSectionActive(Section::bpm));
    tagsClear_->setEnabled(model_.isSectionActive(Section::tags));
    // The grid is passed no states; it has to ask for them again through its callback.
    tagGrid_->refreshStates();

    shuffleButton_->setEnabled(model_.isShuffleEnabled());
    shuffleButton_->setColor(model_.isShuffled() ? theme : Palette::grey6A);
    shuffleButton_->setOpacity(model_.shuffleOpacity());
    shuffleButton_->setToolTip(model_.shuffleHelp());
}
