/*
 * The bar shows one of two rows: nine slot buttons that live as long as the bar, or a chord bank
 * that exists while the mode is chords. HotkeyManager's signals drive it: showMode() swaps the
 * rows and showSlots() refills the buttons. Hovering sets hoveredSlot_, from which hoverText()
 * finds the file name and placeHoverLabel() sizes, positions and shows the label. That label
 * belongs to the window instead of the bar, so the bar itself has to move, hide and delete it.
 */
#include "audition/views/HotkeyBarView.h"

#include "audition/HotkeyManager.h"
#include "audition/views/ChordBankBar.h"
#include "audition/views/HotkeyBarGeometry.h"
#include "audition/views/HotkeySetIndicator.h"
#include "audition/views/HotkeySlotButton.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// The file name floating above the hovered slot; takes no clicks.
class HoverLabel : public QWidget {
public:
    static constexpr int paddingX = 7;
    static constexpr int paddingY = 4;

    explicit HoverLabel(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    const QString &text() const { return text_; }

    // Sizes itself to the text, at most maxWidth wide (the text then loses its middle).
    void setText(const QString &text, int maxWidth)
    {
        text_ = text;
        const QFontMetricsF metrics(AppFont::regular10());
        // Rounded up, so that a fraction of a pixel does not cause the text to be elided at its
        // natural width.
        const int natural = int(std::ceil(metrics.horizontalAdvance(text_))) + 2 * paddingX;
        // In a bar narrower than 8 px maxWidth is negative, hence the floor of 0.
        resize(std::max(0, std::min(natural, maxWidth)), int(std::ceil(metrics.height())) + 2 * paddingY);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel inset puts the 1 px outline wholly inside the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Palette::grey3A, 1));
        painter.setBrush(Palette::grey2A);
        painter.drawRoundedRect(bounds, 4, 4);
        painter.setFont(AppFont::regular10());
        painter.setPen(Palette::greyB9);
        const QRectF textBox = QRectF(rect()).adjusted(paddingX, paddingY, -paddingX, -paddingY);
        painter.drawText(textBox, Qt::AlignCenter,
                         QFontMetricsF(painter.font()).elidedText(text_, Qt::ElideMiddle, textBox.width()));
    }

private:
    QString text_;
};

} // namespace

HotkeyBarView::HotkeyBarView(HotkeyManager &hotkeys, AudioPlayerManager &player, MIDISamplePlayer::Audition &audition,
                             UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , hotkeys_(hotkeys)
    , player_(player)
    , audition_(audition)
    , settings_(settings)
    , row_(new QHBoxLayout(this))
    , indicator_(new HotkeySetIndicator(hotkeys, settings, this))
    , slotRow_(new QWidget(this))
{
    using namespace HotkeyBarGeometry;
    setFixedHeight(barHeight);
    // These margins and spacings are the ones HotkeyBarGeometry calculates with; the label would
    // drift off its slot if they differed.
    row_->setContentsMargins(barPadding, 0, slotSpacing, 0);
    row_->setSpacing(slotSpacing);
    row_->addWidget(indicator_, 0, Qt::AlignVCenter);

    auto *slotLayout = new QHBoxLayout(slotRow_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(slotSpacing);
    for (int slot = 0; slot < HotkeyManager::slotCount; ++slot) {
        auto *button = new HotkeySlotButton(slot, hotkeys, player, settings, slotRow_);
        connect(button, &BankSlotButton::triggered, this, &HotkeyBarView::triggered);
        connect(button, &BankSlotButton::hoveredChanged, this, &HotkeyBarView::setHovered);
        connect(button, &HotkeySlotButton::locateRequested, this, &HotkeyBarView::locateRequested);
        // Equal stretch gives the slots equal widths, as slotWidth() assumes.
        slotLayout->addWidget(button, 1);
        slots_.append(button);
    }
    row_->addWidget(slotRow_, 1, Qt::AlignVCenter);

    connect(&hotkeys_, &HotkeyManager::modeChanged, this, &HotkeyBarView::showMode);
    connect(&hotkeys_, &HotkeyManager::slotsChanged, this, &HotkeyBarView::showSlots);
    connect(&hotkeys_, &HotkeyManager::missingSlotPathsChanged, this, &HotkeyBarView::showSlots);
    connect(&hotkeys_, &HotkeyManager::chordTriadsChanged, this, &HotkeyBarView::placeHoverLabel);
    connect(&settings_, &UserSettings::hideFileExtensionsChanged, this, &HotkeyBarView::placeHoverLabel);
    // Both run once by hand, because the signals tell of changes and not of the present state.
    showMode();
    showSlots();
}

HotkeyBarView::~HotkeyBarView()
{
    // As a child of the window it would outlive the bar. If the window has deleted it already, the
    // QPointer is null and the delete does nothing.
    delete hoverLabel_.data();
}

void HotkeyBarView::setChordKeyPickerOpen(bool open)
{
    // Remembered even without a chord bank, so that showMode() can hand it to one made later.
    pickerOpen_ = open;
    if (chordBank_)
        chordBank_->setKeyPickerOpen(open);
}

void HotkeyBarView::showMode()
{
    const bool chords = hotkeys_.mode().isChords();
    slotRow_->setVisible(!chords);
    // Going from one chords mode to another keeps the bank; it is made on entering chords and
    // deleted on leaving.
    if (chords && !chordBank_) {
        chordBank_ = new ChordBankBar(hotkeys_, player_, audition_, settings_, HotkeyBarGeometry::slotSpacing, this);
        chordBank_->setKeyPickerOpen(pickerOpen_);
        connect(chordBank_, &ChordBankBar::triggered, this, &HotkeyBarView::triggered);
        connect(chordBank_, &ChordBankBar::editKeyRequested, this, &HotkeyBarView::editChordKeyRequested);
        connect(chordBank_, &ChordBankBar::hoveredChanged, this, &HotkeyBarView::setHovered);
        connect(chordBank_, &ChordBankBar::keyButtonFrameChanged, this, &HotkeyBarView::chordKeyFrameChanged);
        row_->addWidget(chordBank_, 1, Qt::AlignVCenter);
    } else if (!chords && chordBank_) {
        delete chordBank_;
        chordBank_ = nullptr;
    }
    // The number referred to a button of the previous row, and the same number may now mean
    // another file.
    hoveredSlot_.reset();
    placeHoverLabel();
    update();
}

void HotkeyBarView::showSlots()
{
    const QSet<QString> &missing = hotkeys_.missingSlotPaths();
    for (HotkeySlotButton *button : slots_) {
        const QString &path = hotkeys_.activeBank()[size_t(button->index())];
        button->setSlot(path, missing.contains(path));
    }
    // The file under a resting mouse may have changed, so the label is brought up to date without
    // a hover event.
    placeHoverLabel();
}

// Leaving a slot clears the hover only if that slot is still the current one. If slot 3 reports
// its enter before slot 2 reports its leave, the late leave is ignored and 3 stays hovered.
void HotkeyBarView::setHovered(int slot, bool hovered)
{
    if (hovered)
        hoveredSlot_ = slot;
    else if (hoveredSlot_ == slot)
        hoveredSlot_.reset();
    placeHoverLabel();
}

QString HotkeyBarView::hoverText() const
{
    if (!hoveredSlot_)
        return {};
    const int slot = *hoveredSlot_;
    QString path;
    // In chords mode the number indexes the triads, otherwise the active bank, where it is checked
    // before use.
    if (hotkeys_.mode().isChords())
        path = ChordTriads::triadAt(hotkeys_.chordTriads(), slot).path;
    else if (HotkeyBanks::isValidSlot(slot))
        path = hotkeys_.activeBank()[size_t(slot)];
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    // completeBaseName() drops just the last suffix: "kick.loop.wav" becomes "kick.loop".
    return settings_.hideFileExtensions() ? file.completeBaseName() : file.fileName();
}

// Can be called at any time: it hides the label when there is no text or the bar is not visible,
// and otherwise makes it if needed and places it afresh.
void HotkeyBarView::placeHoverLabel()
{
    const QString text = hoverText();
    if (text.isEmpty() || !isVisible()) {
        if (hoverLabel_)
            hoverLabel_->hide();
        return;
    }
    // The label floats above the bar, over whatever lies there, so it lives in the window.
    if (!hoverLabel_ || hoverLabel_->parentWidget() != window()) {
        // Reached with no label yet, or after the bar has come into another window; deleting null
        // is harmless.
        delete hoverLabel_.data();
        hoverLabel_ = new HoverLabel(window());
    }
    // The cast holds because hoverLabel_ is assigned nothing but a HoverLabel.
    auto *label = static_cast<HoverLabel *>(hoverLabel_.data());
    const double barWidth = width();
    // Comes before the placing, because setText() resizes the label and its width is used below.
    label->setText(text, int(barWidth) - 2 * HotkeyBarGeometry::hoverLabelInset);

    // A text that is not empty implies a hovered slot, so the optional has a value here.
    double slotMiddle = HotkeyBarGeometry::slotCentre(barWidth, *hoveredSlot_);
    // The chord bank lays out its own buttons, so the middle is measured on the button instead of
    // taken from the nine-slot formula.
    if (chordBank_) {
        if (QWidget *slot = chordBank_->slotButton(*hoveredSlot_))
            slotMiddle = slot->mapTo(this, QPointF(slot->width() / 2.0, 0)).x();
    }
    const double centre = HotkeyBarGeometry::labelCentre(barWidth, slotMiddle, label->width());
    // The bar's top edge is y = 0. A label 20 high gets y = -12 - 10 = -22 and so reaches from -22
    // to -2, its centre 12 above the bar.
    const QPoint inWindow = mapTo(window(), QPoint(int(std::round(centre - label->width() / 2.0)),
                                                   -HotkeyBarGeometry::hoverLabelLift - label->height() / 2));
    label->move(inWindow);
    label->show();
    // Puts it above siblings added to the window after it.
    label->raise();
}

void HotkeyBarView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Palette::grey22);
}

void HotkeyBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHoverLabel();
}

void HotkeyBarView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The label is placed in window coordinates and does not travel with the bar.
    placeHoverLabel();
}

void HotkeyBarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding the bar does not hide a widget that is not its child.
    if (hoverLabel_)
        hoverLabel_->hide();
}
