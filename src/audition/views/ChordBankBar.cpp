/*
 * Lays out the chord slots and the key button in one row and fills the slots from the hotkey
 * manager's triads, again on each chordTriadsChanged. Slot clicks and hovering are passed on as
 * the bar's own signals. Showing the bar sets the audition's keep-warm flag, and hiding or
 * destroying it clears the flag. Show, move and filtered events all lead to
 * reportKeyButtonFrame(), which tells listeners where the key button lies in the window.
 */
#include "audition/views/ChordBankBar.h"

#include "audition/HotkeyManager.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "audition/views/BankSlotButton.h"
#include "audition/views/ChordKeyLabel.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Names the chord key; a click anywhere on it asks for the key picker.
class ChordKeyButton : public QWidget {
public:
    ChordKeyButton(HotkeyManager &hotkeys, UserSettings &settings, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , hotkeys_(hotkeys)
        , settings_(settings)
        , onClick_(std::move(onClick))
    {
        setFixedHeight(BankSlotButton::height);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setToolTip(QObject::tr("Change key"));
        setCursor(Qt::PointingHandCursor);
        connect(&hotkeys_, &HotkeyManager::chordKeyChanged, this, [this] {
            // The size hints depend on the key's name, so the layout has to ask for them again.
            updateGeometry();
            update();
        });
        connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
        updateGeometry();
    }

    void setPickerOpen(bool open)
    {
        pickerOpen_ = open;
        update();
    }

    QSize sizeHint() const override
    {
        const QString full = ChordKeyLabel::text(hotkeys_.chordPitchClass(), hotkeys_.chordIsMinor(), false);
        // Rounded up so that a fraction of a pixel is not cut off: a text 60.2 wide asks for 61,
        // while one 40 wide gets the minimum of 53.
        return {std::max(ChordBankBar::keyButtonMinimumWidth, int(std::ceil(ChordKeyLabel::width(full)))),
                BankSlotButton::height};
    }

    QSize minimumSizeHint() const override
    {
        // The brief form of the name sets the lower limit, so in a narrow bar the layout may
        // shrink the button below its full name.
        const QString brief = ChordKeyLabel::text(hotkeys_.chordPitchClass(), hotkeys_.chordIsMinor(), true);
        return {std::max(ChordBankBar::keyButtonMinimumWidth, int(std::ceil(ChordKeyLabel::width(brief)))),
                BankSlotButton::height};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        ChordKeyLabel::paint(painter, rect(), hotkeys_.chordPitchClass(), hotkeys_.chordIsMinor(),
                             pickerOpen_ ? Palette::themeColor(settings_) : Palette::greyB9);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            onClick_();
    }

private:
    HotkeyManager &hotkeys_;
    UserSettings &settings_;
    std::function<void()> onClick_;
    bool pickerOpen_ = false;
};

} // namespace

ChordBankBar::ChordBankBar(HotkeyManager &hotkeys, AudioPlayerManager &player, MIDISamplePlayer::Audition &audition,
                           UserSettings &settings, int slotSpacing, QWidget *parent)
    : QWidget(parent)
    , hotkeys_(hotkeys)
    , audition_(audition)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(slotSpacing);
    for (int degree = 0; degree < chordSlotCount; ++degree) {
        auto *slot = new BankSlotButton(degree, player, settings, this);
        connect(slot, &BankSlotButton::triggered, this, &ChordBankBar::triggered);
        connect(slot, &BankSlotButton::hoveredChanged, this, &ChordBankBar::hoveredChanged);
        // The slots share the spare width equally, and the key button, added without a stretch,
        // keeps to its hint.
        row->addWidget(slot, 1);
        slots_.append(slot);
    }
    keyButton_ = new ChordKeyButton(hotkeys, settings, [this] { emit editKeyRequested(); }, this);
    // The layout can move or resize the button without the bar itself moving, so the bar has to
    // see the button's own events.
    keyButton_->installEventFilter(this);
    row->addWidget(keyButton_);
    setFixedHeight(BankSlotButton::height);
    connect(&hotkeys_, &HotkeyManager::chordTriadsChanged, this, &ChordBankBar::showTriads);
    // The signal reports later changes only, so the first filling is done here.
    showTriads();
}

ChordBankBar::~ChordBankBar()
{
    // Needed for a bar destroyed while shown: once the base destructor runs, the hideEvent()
    // override is no longer reached. The audition must still exist at this point.
    releaseSampler();
}

void ChordBankBar::setKeyPickerOpen(bool open)
{
    // The header knows the button only as a QWidget because its class is local to this file. The
    // constructor creates no other type, so the cast holds.
    static_cast<ChordKeyButton *>(keyButton_)->setPickerOpen(open);
}

void ChordBankBar::showTriads()
{
    // Fewer triads than slots (the key's folder is missing) leave the rest empty.
    for (BankSlotButton *slot : slots_) {
        const ChordTriads::Triad triad = ChordTriads::triadAt(hotkeys_.chordTriads(), slot->index());
        slot->setPath(triad.path);
        slot->setLabel(triad.roman.isEmpty() ? QStringLiteral("\u2013") : triad.roman);
    }
}

void ChordBankBar::warmSampler()
{
    // warm_ records this bar's own request, so a repeated show does nothing and releaseSampler()
    // acts only after a matching warmSampler().
    if (warm_)
        return;
    warm_ = true;
    // Read before the flag is set, so the engine is started only when the flag goes from off to
    // on.
    const bool wasWarm = audition_.keepWarm();
    audition_.setKeepWarm(true);
    if (!wasWarm)
        audition_.ensureRunning(); // a failure is left to the next preview
}

void ChordBankBar::releaseSampler()
{
    if (!warm_)
        return;
    warm_ = false;
    const bool wasWarm = audition_.keepWarm();
    audition_.setKeepWarm(false);
    if (wasWarm)
        audition_.scheduleIdleStop();
}

void ChordBankBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    warmSampler();
    // Done on every show, since the bar may have been given other parents while hidden.
    watchParents();
    reportKeyButtonFrame();
}

void ChordBankBar::watchParents()
{
    // The key button moves in the window whenever one of the bar's parents moves (the bottom
    // strip when the window's height changes), without moving in the bar.
    for (const QPointer<QWidget> &parent : std::as_const(watchedParents_)) {
        // The QPointer is null if the parent has been destroyed meanwhile. Removing the filter
        // stops former parents from triggering reports.
        if (parent)
            parent->removeEventFilter(this);
    }
    watchedParents_.clear();
    // Stops short of the window itself, whose moves do not change coordinates inside it.
    for (QWidget *parent = parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
        parent->installEventFilter(this);
        watchedParents_.append(parent);
    }
}

void ChordBankBar::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    reportKeyButtonFrame();
}

void ChordBankBar::reportKeyButtonFrame()
{
    // A hidden button reports nothing and the last frame is kept, so showing the bar again in the
    // same place emits no signal.
    if (!keyButton_->isVisible())
        return;
    // With the bar at (0, 600) in the window and the button at (300, 0) in the bar, this gives
    // (300, 600). If a parent moves up by 100 it gives (300, 500), though the button's own
    // position is unchanged.
    const QRect frame(keyButton_->mapTo(window(), QPoint(0, 0)), keyButton_->size());
    // One layout pass can bring several move and resize events, and only a changed frame is passed
    // on.
    if (reportedKeyFrame_ == frame)
        return;
    reportedKeyFrame_ = frame;
    emit keyButtonFrameChanged(frame);
}

void ChordBankBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    releaseSampler();
}

bool ChordBankBar::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // From the parents only moves count, while the button's own resize and show matter too. The
    // event is then left to the base class, so watched widgets still handle it.
    if ((watched == keyButton_ && (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show))
        || (watched != keyButton_ && watched->isWidgetType() && type == QEvent::Move))
        reportKeyButtonFrame();
    return QWidget::eventFilter(watched, event);
}
