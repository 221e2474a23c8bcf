/*
 * The card holds no choice of its own: clicks go to HotkeyManager, and its chordKeyChanged signal
 * brings the new key back through showKey(), which marks the key and the mode. The floating label
 * likewise reads the manager whenever it paints. Around the card the widget keeps a margin for the
 * shadow, deeper at the bottom because the shadow is shifted down; layout, cardRect() and painting
 * must agree on that margin.
 */
#include "audition/views/ChordKeyPickerPopUp.h"

#include "audition/HotkeyManager.h"
#include "audition/views/ChordKeyLabel.h"
#include "editors/KeyFace.h"
#include "editors/PianoKeyGrid.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/CardShadow.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Used by the margins, cardRect() and the drawing alike, so card, contents and shadow move
// together when these change.
constexpr double shadowRadius = 16;
constexpr int shadowOffsetY = 8;

// "Major" or "Minor": a grey rounded button, tinted and outlined in the accent colour while its
// mode is the chosen one.
class ModeButton : public QPushButton {
public:
    ModeButton(const QString &title, UserSettings &settings, QWidget *parent)
        : QPushButton(title, parent)
        , settings_(settings)
    {
        setCheckable(true);
        setFixedHeight(ChordKeyPickerPopUp::buttonHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // A checkable button would otherwise toggle itself on a click, and clicking the mode already
    // chosen would uncheck it.
    void nextCheckState() override {} // the hotkey manager's key decides

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KeyFace::paint(painter, rect(), text(), AppFont::regular10(), {isChecked(), isChecked()}, Palette::greyB9,
                       Palette::themeColor(settings_));
    }

private:
    UserSettings &settings_;
};

} // namespace

ChordKeyPickerPopUp::ChordKeyPickerPopUp(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , hotkeys_(hotkeys)
    , settings_(settings)
    , grid_(new PianoKeyGrid(settings, this))
    , major_(new ModeButton(tr("Major"), settings, this))
    , minor_(new ModeButton(tr("Minor"), settings, this))
{
    const int reach = CardShadow::reach(shadowRadius);
    const int padding = int(Layout::popUpPadding);
    auto *column = new QVBoxLayout(this);
    // Shadow room first, then the card's own padding; the bottom gets 8 px more for the shifted
    // shadow.
    column->setContentsMargins(reach + padding, reach + padding, reach + padding, reach + shadowOffsetY + padding);
    column->setSpacing(10);
    column->addWidget(grid_);
    auto *modes = new QHBoxLayout;
    modes->setSpacing(4);
    modes->addWidget(major_);
    modes->addWidget(minor_);
    column->addLayout(modes);
    // The shadow room comes on top of the nominal width, so cardRect() is exactly popUpWidth wide.
    setFixedWidth(int(Layout::popUpWidth) + 2 * reach);
    // Taken after the layout is filled, since the size hint comes from its contents.
    setFixedHeight(sizeHint().height());

    // The tonic changes, the mode stays; the names follow the automatic spelling of the mode.
    grid_->setStyleOverride(KeySpelling::Auto);
    connect(grid_, &PianoKeyGrid::keyTapped, this,
            [this](int pitch) { hotkeys_.setChordKey(pitch, hotkeys_.chordIsMinor()); });
    // A mode button keeps the tonic and passes only the mode, the reverse of a tap on the grid.
    connect(major_, &QPushButton::clicked, this, [this] { hotkeys_.setChordKey(hotkeys_.chordPitchClass(), false); });
    connect(minor_, &QPushButton::clicked, this, [this] { hotkeys_.setChordKey(hotkeys_.chordPitchClass(), true); });
    connect(&hotkeys_, &HotkeyManager::chordKeyChanged, this, &ChordKeyPickerPopUp::showKey);
    // The signal reports later changes; the key already set has to be fetched once.
    showKey();
}

// Undoes the outer part of the layout margins: a widget W by H with reach r leaves a card W - 2r
// by H - 2r - 8.
QRect ChordKeyPickerPopUp::cardRect() const
{
    const int reach = CardShadow::reach(shadowRadius);
    return rect().adjusted(reach, reach, -reach, -reach - shadowOffsetY);
}

void ChordKeyPickerPopUp::showKey()
{
    grid_->setSelectedPitch(hotkeys_.chordPitchClass());
    grid_->setQuality(hotkeys_.chordIsMinor());
    // setChecked() does not emit clicked(), so showing the key cannot set it again through these
    // buttons.
    major_->setChecked(!hotkeys_.chordIsMinor());
    minor_->setChecked(hotkeys_.chordIsMinor());
}

void ChordKeyPickerPopUp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rendered on a resize and kept, so that repaints merely draw the image. The alpha is int(0.4
    // * 255) = 102.
    shadow_ = CardShadow::render(cardRect().size(), Layout::popUpCornerRadius, QColor(0, 0, 0, int(0.4 * 255)),
                                 shadowRadius, devicePixelRatioF());
}

void ChordKeyPickerPopUp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect();
    const int reach = CardShadow::reach(shadowRadius);
    // As the card starts at (reach, reach), the image's corner falls at (0, 8) in the widget. It
    // is drawn before the card, which covers its middle.
    if (!shadow_.isNull())
        painter.drawImage(QPoint(card.left() - reach, card.top() - reach + shadowOffsetY), shadow_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::grey2A);
    painter.drawRoundedRect(card, Layout::popUpCornerRadius, Layout::popUpCornerRadius);
}

ChordKeyFloatingLabel::ChordKeyFloatingLabel(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , hotkeys_(hotkeys)
    , settings_(settings)
{
    // A click on the label goes to whatever lies beneath it in the layer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&hotkeys_, &HotkeyManager::chordKeyChanged, this, qOverload<>(&QWidget::update));
}

void ChordKeyFloatingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The widget's width decides between the long and the short name, so it must match the key
    // button's for both to show the same form.
    ChordKeyLabel::paint(painter, rect(), hotkeys_.chordPitchClass(), hotkeys_.chordIsMinor(),
                         Palette::themeColor(settings_));
}
