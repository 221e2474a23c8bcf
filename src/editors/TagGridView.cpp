/*
 * Shows the store's tags as a wrapping, scrolling grid of pills and turns input into taps,
 * renames, deletions and reordering. Each tag has a light Slot in the flow layout, and only slots
 * near the view, being renamed or being dragged hold a TagPill widget. Changes to the tag list and
 * to the rename state both run syncPills, which rebuilds the slot order, refreshes the pills and
 * updates focus, mouse monitor and height. Pills report input by signals; the grid hands it to
 * TagGridModel or the callbacks and then reads the states again.
 */
#include "editors/TagGridView.h"

#include "editors/ChangeMotion.h"
#include "editors/EditorText.h"
#include "editors/KeyFace.h"
#include "editors/TagGridModel.h"
#include "library/annotations/TagStore.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/DestructiveAction.h"
#include "ui/FlowLayout.h"
#include "ui/Icon.h"
#include "ui/Layout.h"
#include "ui/LiftEffect.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

constexpr int dragThreshold = 8;
constexpr int focusDelayMs = 50;
constexpr int addButtonWidth = 30;
constexpr int addIconSide = 11;
// Names measured at once when the tag list changes (more than the first rows and those a
// view's height below hold), and how long a later slice of the rest may take.
constexpr qsizetype firstMeasuredNames = 256;
constexpr qint64 measureSliceMs = 8;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

void paintFace(QPainter &painter, const QRectF &rect, double tintOpacity, const QColor &theme)
{
    QPainterPath face;
    face.addRoundedRect(rect, KeyFace::cornerRadius, KeyFace::cornerRadius);
    painter.fillPath(face, Palette::grey33);
    // The tint is laid over the grey face, so a translucent theme colour mixes with the grey and
    // not with what lies behind the pill.
    if (tintOpacity > 0)
        painter.fillPath(face, withAlpha(theme, tintOpacity));
}

void paintOutline(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // A pen is centred on its path. Moving the path in by half the pen width keeps the whole
    // stroke inside the rectangle, and the radius shrinks by the same amount to stay parallel to
    // the face.
    const double inset = KeyFace::outlineWidth / 2;
    QPen pen(color, KeyFace::outlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), KeyFace::cornerRadius - inset,
                            KeyFace::cornerRadius - inset);
}

} // namespace

// The "New tag" button: a plus on a grey face, always after the last pill.
class NewTagButton : public QWidget {
public:
    explicit NewTagButton(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(addButtonWidth, int(TagGridModel::buttonHeight));
        setToolTip(QStringLiteral("New tag"));
    }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFace(painter, QRectF(rect()), 0, Qt::transparent);
        // Integer division puts the 11-pixel icon at 9, 7 in the 30 by 25 button.
        const QRect icon((width() - addIconSide) / 2, (height() - addIconSide) / 2, addIconSide, addIconSide);
        painter.drawPixmap(icon, Icon::pixmap(QStringLiteral("PhPlus"), icon.size(), Palette::grey6A, devicePixelRatioF()));
    }
    // Accepting the press keeps it from the parent widgets and makes this button the receiver of
    // the release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // The click counts on release and only inside the button, so a press can be abandoned by
        // moving away first.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

// ---- TagPill ----------------------------------------------------------------------------------

TagPill::TagPill(UserSettings &settings, const QUuid &id, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , id_(id)
    , naturalSize_(naturalSize(QFontMetricsF(AppFont::regular11()), QString()))
    , lift_(new LiftEffect(std::nullopt, this))
    , motion_(new ChangeMotion(this))
    , accent_(motion_->follow(0.0))
    , labelOpacity_(motion_->follow(1.0))
    , tintOpacity_(motion_->follow(0.0))
    , outline_(motion_->follow(0.0))
{
    // The four followed values start out as the look of off: grey label, full opacity, no tint and
    // no outline.
    setFixedHeight(int(TagGridModel::buttonHeight));
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
}

void TagPill::setName(const QString &name)
{
    if (name_ == name)
        return;
    // The natural size is kept with the name, so sizeHint can answer without measuring text each
    // time the layout asks.
    name_ = name;
    naturalSize_ = naturalSize(QFontMetricsF(AppFont::regular11()), name_);
    refreshToolTip();
    updateGeometry();
    update();
}

void TagPill::setState(TagButtonState state)
{
    if (state_ == state)
        return;
    state_ = state;
    refreshToolTip();
    const TagPillLook look = tagPillLook(state);
    // The look is handed over value by value, so a pill can be drawn between two states. From off
    // to mixed, for example, the label opacity goes from 1 to 0.55 while the outline stays at 0.
    motion_->set(accent_, look.accent);
    motion_->set(labelOpacity_, look.labelOpacity);
    motion_->set(tintOpacity_, look.tintOpacity);
    motion_->set(outline_, look.outline);
}

TagPillLook TagPill::shownLook() const
{
    // What is drawn comes from the current values and not from state_, which already names the
    // target while a change is under way.
    return {accent_->toDouble(), labelOpacity_->toDouble(), tintOpacity_->toDouble(), outline_->toDouble()};
}

void TagPill::refreshToolTip()
{
    // No tooltip while the name field is open; setEditing calls this again when the field opens or
    // closes.
    setToolTip(field_ ? QString() : EditorText::plainToolTip(tagPillHelp(name_, state_)));
}

void TagPill::setEditing(bool editing, const QString &text, double fieldWidth)
{
    if (!editing) {
        if (field_) {
            // The call may come from the field's own editingFinished signal, so the field is
            // deleted later and not under its running handler. Hiding a focused field can emit
            // that signal again; the model has cleared its rename by then and ignores it.
            field_->deleteLater();
            field_->hide();
            field_ = nullptr;
        }
        refreshToolTip();
        updateGeometry();
        update();
        return;
    }
    if (!field_) {
        field_ = new QLineEdit(this);
        field_->setFrame(false);
        field_->setFont(AppFont::regular11());
        field_->setAttribute(Qt::WA_MacShowFocusRect, false);
        QPalette palette = field_->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Palette::white);
        field_->setPalette(palette);
        field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
        // The text is set before the signals are connected. textEdited reports only input by the
        // user in any case, so setText never loops back through nameEdited.
        field_->setText(text);
        connect(field_, &QLineEdit::textEdited, this, &TagPill::nameEdited);
        // QLineEdit emits editingFinished on Return and on loss of focus, so both of them end the
        // rename.
        connect(field_, &QLineEdit::editingFinished, this, &TagPill::nameCommitted);
        field_->show();
    } else if (field_->text() != text) {
        // setText moves the cursor to the end. Restoring it lets the user go on typing in the
        // middle of a name after the first letter was upper-cased; the bound covers a text that
        // became shorter.
        const int cursor = field_->cursorPosition();
        field_->setText(text);
        field_->setCursorPosition(std::min<int>(cursor, int(text.size())));
    }
    // sizeHint reads this width while the field exists, so the pill grows and shrinks with the
    // text.
    fieldWidth_ = fieldWidth;
    field_->setGeometry(int(TagGridModel::pillPadding), 0, int(std::ceil(fieldWidth)), height());
    refreshToolTip();
    updateGeometry();
    update();
}

void TagPill::setDragged(bool dragged)
{
    if (dragged_ == dragged)
        return;
    dragged_ = dragged;
    // Raised above its siblings, so that the pill passes over its neighbours and not beneath them.
    if (dragged)
        raise();
    // Drawn larger about its centre, past its own rectangle, while dragged.
    lift_->setLifted(dragged);
}

QSize TagPill::naturalSize(const QFontMetricsF &metrics, const QString &name)
{
    // A text advance of 30.4 becomes 31, and with 8 of padding on either side the pill is 47 wide.
    // Names wider than 110 stop at 126 and are elided when painted.
    const double label = std::min(std::ceil(metrics.horizontalAdvance(name)), TagGridModel::maxPillWidth);
    return {int(std::ceil(label + 2 * TagGridModel::pillPadding)), int(TagGridModel::buttonHeight)};
}

QSize TagPill::sizeHint() const
{
    if (!field_)
        return naturalSize_;
    return {int(std::ceil(fieldWidth_ + 2 * TagGridModel::pillPadding)), int(TagGridModel::buttonHeight)};
}

void TagPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor theme = Palette::themeColor(settings_);
    QRectF rect = QRectF(this->rect());
    // An open field has a look of its own whatever the tag's state: the tint of an on pill and a
    // half-transparent outline. The text is drawn by the line edit, so no label is painted.
    if (field_) {
        paintFace(painter, rect, 0.12, theme);
        paintOutline(painter, rect, withAlpha(theme, 0.5));
        return;
    }
    const TagPillLook look = shownLook();
    paintFace(painter, rect, look.tintOpacity, theme);
    // The label opacity applies to the text alone; restoring the painter keeps it away from the
    // outline drawn below.
    painter.save();
    painter.setOpacity(look.labelOpacity);
    painter.setFont(AppFont::regular11());
    painter.setPen(Motion::mixColors(Palette::grey6A, theme, look.accent));
    const QRectF label = rect.adjusted(TagGridModel::pillPadding, 0, -TagGridModel::pillPadding, 0);
    const QString text = QFontMetrics(AppFont::regular11()).elidedText(name_, Qt::ElideRight, int(std::ceil(label.width())));
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
    if (look.outline > 0)
        paintOutline(painter, rect, withAlpha(theme, theme.alphaF() * look.outline));
}

void TagPill::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // While the field is open, a press on the padding is swallowed without setting pressPos_, so
    // neither a tap nor a drag can follow from it.
    if (event->button() != Qt::LeftButton || field_)
        return;
    // Kept where the pill's parent has it: the dragged pill itself moves under the pointer.
    pressPos_ = mapToParent(event->position().toPoint());
    dragging_ = false;
}

void TagPill::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // pressPos_ is set only by a left press on this pill, so moves without one are ignored.
    if (!pressPos_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint current = mapToParent(event->position().toPoint());
    // The distance is the sum of both axes: a move of 5 and 2 makes 7 and is still a tap, 5 and 3
    // makes 8 and starts a drag. Once started, the drag goes on even if the pointer returns to
    // where it began.
    if (!dragging_ && (current - *pressPos_).manhattanLength() < dragThreshold)
        return;
    dragging_ = true;
    emit dragMoved(id_, *pressPos_, current);
}

void TagPill::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !pressPos_)
        return;
    const QPoint current = event->position().toPoint();
    // Cleared before any signal goes out, so the press is over by the time the grid reacts.
    pressPos_.reset();
    // A drag ends with dragReleased and never also counts as a tap, even if the pointer is still
    // over the pill.
    if (dragging_) {
        dragging_ = false;
        emit dragReleased(mapToParent(current));
        return;
    }
    if (rect().contains(current))
        emit tapped(id_);
}

void TagPill::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // During a rename the pill's own menu stays closed.
    if (!field_)
        emit menuRequested(id_, event->globalPos());
}

// ---- TagGridView ------------------------------------------------------------------------------

// One tag's place in the flow: the size of its pill and the frame the layout gives it, and the
// pill while it has one, which it moves there as the layout would move its own widget.
class TagGridView::Slot : public QLayoutItem {
public:
    Slot(TagGridView &grid, const QUuid &id)
        : id(id)
        , grid_(grid)
    {
    }

    const QUuid id;
    QString name;
    // Null while the place is far from the view; the slot then answers for its size by itself.
    TagPill *pill = nullptr;
    // Invalid until the first layout pass, which is how the other methods recognise a place that
    // has no position yet.
    QRect frame;

    bool measured = false;

    // A new name is measured later; until then its width is estimated from its length.
    void setName(const QString &value, double characterWidth)
    {
        // A default QSize is invalid, so a new slot gets its first size even when its name is
        // empty and therefore equal to the initial one.
        if (value == name && size_.isValid())
            return;
        name = value;
        measured = false;
        // Five characters at an average of 6.2 give 31, and so a width of 47 with the padding. The
        // same limit of 110 applies as for measured names, so very long names are often estimated
        // exactly.
        const double label = std::min(std::ceil(double(name.size()) * characterWidth), TagGridModel::maxPillWidth);
        size_ = QSize(int(std::ceil(label + 2 * TagGridModel::pillPadding)), int(TagGridModel::buttonHeight));
    }

    void measure(const QFontMetricsF &metrics)
    {
        size_ = TagPill::naturalSize(metrics, name);
        measured = true;
    }

    // A pill answers for itself because its width follows the name field during a rename, which
    // the stored size knows nothing about.
    QSize sizeHint() const override { return pill ? pill->sizeHint() : size_; }
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override { return sizeHint(); }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Layouts may skip empty items. A place without a pill must still take up room, or the rows
    // and the scroll height would be wrong.
    bool isEmpty() const override { return false; }
    QRect geometry() const override { return frame; }

    void setGeometry(const QRect &rect) override
    {
        // An unchanged frame does nothing, so laying out again does not restart glides or keep
        // scheduling new passes over the pills.
        if (rect == frame)
            return;
        frame = rect;
        if (pill) {
            // The dragged pill follows the pointer at once; the others glide.
            const FlowLayout &flow = *grid_.flow_;
            const bool dragged = grid_.draggingID_ == id && flow.gapGeometry();
            FlowLayout::moveWidget(pill, rect, dragged ? 0 : flow.animationDuration(), flow.animationCurve());
        }
        // A moved place may have come into view or left it, so the set of pills is checked again,
        // once for the whole layout pass.
        grid_.scheduleShowPills();
    }

private:
    TagGridView &grid_;
    QSize size_;
};

TagGridView::TagGridView(UserSettings &settings, TagStore &store, PopUpPresenter &popUps, StateOf state,
                         TagAction onTap, TagAction onCreate, double maxHeight, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , store_(store)
    , popUps_(popUps)
    , state_(std::move(state))
    , onTap_(std::move(onTap))
    , onCreate_(std::move(onCreate))
    , maxHeight_(maxHeight)
    , model_(new TagGridModel(store, settings, this))
    , scroll_(new QScrollArea(this))
    , content_(new QWidget)
    , flow_(new FlowLayout(content_, int(TagGridModel::gap)))
    , addButton_(new NewTagButton(content_))
    , stateMotion_(new ChangeMotion(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    flow_->setContentsMargins(0, 0, 0, 0);
    setMoves(Motion::easeInOut(listChangeMs));
    flow_->addWidget(addButton_);
    addButton_->onClick = [this] { addTag(); };

    scroll_->setFrameShape(QFrame::NoFrame);
    // A plain holder of the pills: a click on it takes no keyboard focus (it would end a rename).
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the width of the viewport, which makes the pills wrap, and only its height
    // can exceed the view. Both scroll bars are hidden, but the vertical one still holds the
    // scroll position.
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    // Scrolling brings rows near that need their pills before they are drawn.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TagGridView::showPillsInView);

    connect(&store_, &TagStore::tagsChanged, this, &TagGridView::syncPills);
    connect(model_, &TagGridModel::editingChanged, this, &TagGridView::syncPills);
    connect(model_, &TagGridModel::created, this, [this](const QUuid &id) {
        // The owner hears of the tag first, so the states read afterwards already include what it
        // decided.
        if (onCreate_)
            onCreate_(id);
        refreshStates();
    });
    syncPills();
}

TagGridView::~TagGridView()
{
    if (monitoring_)
        qApp->removeEventFilter(this);
    model_->commitRename();
    // The model is a child object and is deleted only after this body, so its remaining signals
    // must no longer reach the grid.
    disconnect(model_, nullptr, this, nullptr);
}

QWidget *TagGridView::newTagButton() const
{
    return addButton_;
}

TagPill *TagGridView::pill(const QUuid &id) const
{
    // An unknown id gives a null slot, so callers get null both for a tag that is gone and for one
    // whose pill is not made.
    const Slot *slot = slots_.value(id);
    return slot ? slot->pill : nullptr;
}

std::optional<int> TagGridView::indexOf(const QUuid &id) const
{
    const QList<SampleTag> &tags = store_.tags();
    for (int i = 0; i < tags.size(); ++i) {
        if (tags.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

void TagGridView::syncPills()
{
    // Adding, removing, renaming and reordering tags move the pills with a short ease-in-out.
    if (!draggingID_)
        setMoves(Motion::easeInOut(listChangeMs));
    // Take every place out and put them back in list order, the button last.
    while (QLayoutItem *item = flow_->takeAt(0)) {
        // Only the wrapper that addWidget made for the button is deleted here. Slots have no
        // widget() to report and stay alive, because slots_ still points to them.
        if (item->widget() == addButton_)
            delete item;
    }
    const double characterWidth = QFontMetricsF(AppFont::regular11()).averageCharWidth();
    const QList<SampleTag> &tags = store_.tags();
    QHash<QUuid, Slot *> kept;
    kept.reserve(tags.size());
    order_.clear();
    order_.reserve(tags.size());
    for (const SampleTag &tag : tags) {
        // Taking a slot out of the old map keeps its frame, measured size and pill for a tag that
        // is still in the list, so the pill glides to its new place and is not made anew.
        Slot *slot = slots_.take(tag.id);
        if (!slot)
            slot = new Slot(*this, tag.id);
        slot->setName(tag.name, characterWidth);
        kept.insert(tag.id, slot);
        order_.append(slot);
        flow_->addItem(slot);
    }
    // The places left are those of tags gone from the list.
    for (Slot *gone : std::as_const(slots_)) {
        if (gone->pill)
            releasePill(*gone);
        // The pill was let go first; the slot only refers to it and does not delete it.
        delete gone;
    }
    slots_ = std::move(kept);
    flow_->addWidget(addButton_);
    // The first rows are measured now, the rest a slice per turn.
    unmeasuredFrom_ = 0;
    measureNames(firstMeasuredNames, std::numeric_limits<qint64>::max());
    for (const Slot *slot : std::as_const(slots_)) {
        // Existing pills take their name, state and field from here, which is how a rename opens
        // and closes its field after editingChanged.
        if (slot->pill)
            configurePill(*slot);
    }
    // On screen, the places are laid out now, so that a tag just added has its pill at once.
    if (content_->isVisible())
        flow_->activate();
    showPillsInView();
    // While a name is edited, a click on the grid (the edit pill's padding, another pill, "New
    // tag") leaves the keyboard with the name field; the mouse monitor decides what the click ends.
    const std::optional<QUuid> editing = model_->editingTagID();
    const TagPill *editingPill = editing ? pill(*editing) : nullptr;
    setFocusProxy(editingPill ? editingPill->field() : nullptr);
    if (draggingID_)
        flow_->setDrag(indexOf(*draggingID_), dropTargetIndex_);
    updateMouseMonitor();
    updateHeight();
    flow_->invalidate();
}

void TagGridView::measureNames(qsizetype most, qint64 budgetMs)
{
    const QFontMetricsF metrics(AppFont::regular11());
    QElapsedTimer clock;
    clock.start();
    qsizetype measured = 0;
    // unmeasuredFrom_ lives on between calls, so the next slice goes on where this one stopped.
    for (; unmeasuredFrom_ < order_.size(); ++unmeasuredFrom_) {
        Slot *slot = order_.at(unmeasuredFrom_);
        if (slot->measured)
            continue;
        // The clock is read only when the count is a multiple of 64, so a slice may overrun its
        // budget by up to 64 names. Stopping before the increment leaves this name as the first of
        // the next slice.
        if (measured == most || (measured % 64 == 0 && clock.elapsed() >= budgetMs))
            break;
        slot->measure(metrics);
        ++measured;
    }
    // Measured widths replace estimates, so the places have to be laid out again.
    if (measured > 0)
        flow_->invalidate();
    // The flag keeps one timer under way at a time, however often syncPills runs before it fires.
    if (!hasMeasuredAllNames() && !measurePending_) {
        measurePending_ = true;
        QTimer::singleShot(0, this, &TagGridView::measureMoreNames);
    }
}

void TagGridView::measureMoreNames()
{
    measurePending_ = false;
    // No limit on the count here: each later turn is bounded by its 8 ms alone, which leaves the
    // event loop free between slices.
    measureNames(std::numeric_limits<qsizetype>::max(), measureSliceMs);
    // Laid out at once, so that the places stay known between turns.
    if (content_->isVisible())
        flow_->activate();
}

void TagGridView::scheduleShowPills()
{
    // A layout pass calls this for each place it moves; the flag folds those calls into one queued
    // pass.
    if (showPending_)
        return;
    showPending_ = true;
    QMetaObject::invokeMethod(this, &TagGridView::showPillsInView, Qt::QueuedConnection);
}

void TagGridView::showPillsInView()
{
    // Reset first, so that places moved by the layout pass at the end can schedule a further run.
    showPending_ = false;
    // The rows in view and a view's height above and below them.
    const int viewHeight = scroll_->viewport()->height() > 0 ? scroll_->viewport()->height() : int(maxHeight_);
    const int reach = int(std::ceil(maxHeight_));
    // With a view and maximum height of 112, scrolled to the top, this gives a range from -112 to
    // 224: a place starting at 224 still gets a pill, one starting at 225 does not.
    const int top = scroll_->verticalScrollBar()->value() - reach;
    const int bottom = scroll_->verticalScrollBar()->value() + viewHeight + reach;
    const std::optional<QUuid> editing = model_->editingTagID();
    // Each pill shown or hidden would lay all places out again: once, afterwards, is enough, and
    // done at once it keeps the places known (a drag starting now needs them).
    bool changed = false;
    flow_->setEnabled(false);
    for (Slot *slot : std::as_const(slots_)) {
        const bool near = slot->frame.isValid() && slot->frame.bottom() >= top && slot->frame.top() <= bottom;
        // A pill being renamed or dragged is kept even out of range, because it holds the keyboard
        // focus or receives the mouse moves; releasing it would cut the action short.
        const bool wanted = near || slot->id == editing || slot->id == draggingID_;
        if (wanted == (slot->pill != nullptr))
            continue;
        if (wanted)
            makePill(*slot);
        else
            releasePill(*slot);
        changed = true;
    }
    flow_->setEnabled(true);
    if (changed && content_->isVisible())
        flow_->activate();
}

void TagGridView::makePill(Slot &slot)
{
    auto *pill = new TagPill(settings_, slot.id, content_);
    connect(pill, &TagPill::tapped, this, [this](const QUuid &id) {
        // The callback changes the state and refreshStates reads it back. All pills are asked, not
        // just the tapped one, so an owner may let one tap affect several tags.
        if (onTap_)
            onTap_(id);
        refreshStates();
    });
    connect(pill, &TagPill::dragMoved, this, [this](const QUuid &id, QPoint start, QPoint location) {
        dragChanged(id, start, location);
    });
    connect(pill, &TagPill::dragReleased, this, [this](QPoint location) { dragEnded(location); });
    connect(pill, &TagPill::menuRequested, this, &TagGridView::showPillMenu);
    connect(pill, &TagPill::nameEdited, this, [this, pill](const QString &text) {
        const QString limited = model_->limitEditingName(text);
        // A changed name has already reached the field through editingChanged and setEditing. This
        // covers the case where the limited text equals the old one and no signal was emitted, as
        // with a 25th character.
        if (pill->field() && pill->field()->text() != limited)
            pill->field()->setText(limited);
    });
    connect(pill, &TagPill::nameCommitted, this, [this] { model_->commitRename(); });
    slot.pill = pill;
    configurePill(slot);
    // Set after configurePill, so the grid's setting governs later changes of state and not the
    // one the pill is first given.
    pill->stateMotion()->setAnimates(stateMotion_->animates());
    // A place not laid out yet is given to the pill by the layout's next pass.
    if (slot.frame.isValid())
        pill->setGeometry(slot.frame);
    pill->show();
    if (slot.frame.isValid())
        FlowLayout::moveWidget(pill, slot.frame, 0, flow_->animationCurve());
}

void TagGridView::releasePill(Slot &slot)
{
    slot.pill->hide();
    // Deleted later because this can run inside a signal of the same pill, for instance when a
    // commit leads to syncPills.
    slot.pill->deleteLater();
    slot.pill = nullptr;
}

void TagGridView::configurePill(const Slot &slot) const
{
    slot.pill->setName(slot.name);
    // Without a state callback every pill is off.
    slot.pill->setState(state_ ? state_(slot.id) : TagButtonState::off);
    const bool editing = model_->editingTagID() == slot.id;
    const double width = editing ? model_->renameFieldWidth(slot.id).width : 0;
    // Called for pills that are not edited as well, since that is what closes the field when a
    // rename has ended.
    slot.pill->setEditing(editing, model_->editingName(), width);
}

void TagGridView::refreshStates()
{
    for (const Slot *slot : std::as_const(slots_)) {
        if (slot->pill)
            slot->pill->setState(state_ ? state_(slot->id) : TagButtonState::off);
    }
}

void TagGridView::updateHeight()
{
    // Before the grid has been given a size, width() is only Qt's default, so the content width of
    // a pop-up is assumed; otherwise the first height could be worked out for the wrong number of
    // rows.
    const int width = this->width() > 0 && testAttribute(Qt::WA_Resized)
        ? this->width()
        : int(Layout::popUpWidth - 2 * Layout::popUpPadding);
    const double content = flow_->heightForWidth(width);
    const int height = int(std::ceil(TagGridModel::gridHeight(content, maxHeight_)));
    // setFixedHeight triggers a resize, and resizeEvent comes back here; skipping an unchanged
    // height ends that cycle. The minimum is compared too, because the right height may have been
    // reached without being fixed.
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
}

void TagGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scroll_->setGeometry(rect());
    updateHeight();
    scheduleShowPills();
}

void TagGridView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The rows were laid out as the grid was shown: their pills are there from the first drawing.
    showPillsInView();
}

QHash<QUuid, QRectF> TagGridView::currentFrames() const
{
    QHash<QUuid, QRectF> frames;
    frames.reserve(slots_.size());
    for (const Slot *slot : std::as_const(slots_)) {
        // Places without a layout yet are left out, so they cannot attract a drop.
        if (slot->frame.isValid())
            frames.insert(slot->id, QRectF(slot->frame));
    }
    return frames;
}

void TagGridView::dragChanged(const QUuid &id, QPointF start, QPointF location)
{
    // Moves that arrive while a name field is open do not start a drag and do not carry one on.
    if (model_->editingTagID())
        return;
    if (!draggingID_) {
        draggingID_ = id;
        // The frames are frozen at the start. Neighbours make room during the drag, and measuring
        // against their moving frames would let the drop target jump back and forth.
        tagFrames_ = currentFrames();
        if (TagPill *dragged = pill(id))
            dragged->setDragged(true);
    }
    // The offset is taken from the press point each time and not added up, so missed moves leave
    // no error behind.
    flow_->setDragTranslation(location - start);
    setMoves(Motion::dragSpring());
    const int target = TagGridModel::dropIndex(location, store_.tags(), tagFrames_);
    if (dropTargetIndex_ != target)
        dropTargetIndex_ = target;
    flow_->setDrag(indexOf(*draggingID_), dropTargetIndex_);
}

void TagGridView::dragEnded(QPointF location)
{
    // A release can arrive without a drag here, because dragChanged refuses to start one during a
    // rename.
    if (!draggingID_)
        return;
    const QUuid id = *draggingID_;
    const int target = dropTargetIndex_.value_or(TagGridModel::dropIndex(location, store_.tags(), tagFrames_));
    // The id and target are copied and the drag is cleared before moveTag, so a syncPills set off
    // by the store sees no drag and does not put it back into the layout.
    draggingID_.reset();
    dropTargetIndex_.reset();
    // The dropped pill and its neighbours settle into the new order with the drop spring.
    setMoves(Motion::dropSpring());
    flow_->setDragTranslation({});
    flow_->setDrag(std::nullopt, std::nullopt);
    if (TagPill *dropped = pill(id))
        dropped->setDragged(false);
    store_.moveTag(id, target);
    syncPills();
    // syncPills sets the list timing when no drag is running, so the drop spring is set again for
    // the layout passes that follow.
    setMoves(Motion::dropSpring());
}

void TagGridView::setMoves(const Motion::Timing &timing)
{
    flow_->setAnimationDuration(timing.durationMs);
    flow_->setAnimationCurve(timing.curve);
}

void TagGridView::showPillMenu(const QUuid &id, const QPoint &globalPos)
{
    QMenu menu(this);
    QAction *rename = menu.addAction(QStringLiteral("Edit name"));
    menu.addSeparator();
    QAction *remove = menu.addAction(Icon::icon(QStringLiteral("trash"), Palette::warningRed), QStringLiteral("Delete"));
    DestructiveAction::mark(remove);
    // Blocks in a nested event loop until the menu closes. Dismissing it gives null, which matches
    // neither action.
    QAction *chosen = menu.exec(globalPos);
    if (chosen == rename)
        beginRename(id, false);
    else if (chosen == remove)
        requestDelete(id);
}

void TagGridView::requestDelete(const QUuid &id)
{
    const std::optional<int> index = indexOf(id);
    if (!index)
        return;
    // Copied before the request, because an unassigned tag is deleted at once and its name is
    // needed for the question otherwise.
    const QString name = store_.tags().at(*index).name;
    if (model_->requestDelete(id) == TagGridModel::DeleteRequest::deleted)
        return;
    AppPopUpConfig config;
    config.title = QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
    config.message = QStringLiteral("This will remove the tag from all of the items it has been assigned to.");
    config.bottomButtons = {popUps_.button(QStringLiteral("Cancel"), Palette::white),
                            popUps_.button(QStringLiteral("Delete"), Palette::warningRed,
                                           [model = QPointer<TagGridModel>(model_), store = &store_, id] {
                                               if (model)
                                                   model->confirmDelete(id);
                                               else
                                                   store->deleteTag(id);
                                           })};
    popUps_.setConfig(config);
}

void TagGridView::addTag()
{
    // No id means that the click ended a rename or that a nameless tag is already waiting, so
    // there is no field to open.
    const std::optional<QUuid> id = model_->addTag();
    if (!id)
        return;
    // The id is captured by value and looked up again on the next turn; if the tag has gone by
    // then, the model just forgets it.
    QTimer::singleShot(0, this, [this, id = *id] { beginRename(id, true); });
}

void TagGridView::beginRename(const QUuid &id, bool isNew)
{
    model_->beginRename(id, isNew);
    // The model refuses a tag that no longer exists, and then there is no field to focus.
    if (model_->editingTagID() != id)
        return;
    QTimer::singleShot(focusDelayMs, this, [this, id] {
        // Within the delay the rename can end or pass to another tag, so the pill is looked up
        // again and not captured. The cursor goes to the end without selecting the text.
        TagPill *edited = pill(id);
        if (edited && edited->field() && model_->editingTagID() == id) {
            edited->field()->setFocus(Qt::OtherFocusReason);
            edited->field()->end(false);
        }
    });
}

void TagGridView::updateMouseMonitor()
{
    const bool wanted = model_->editingTagID().has_value();
    // Installs or removes the filter only on a change, since syncPills calls this after every
    // edit. The filter sees every event of the application, so it stays in place no longer than
    // the rename lasts.
    if (wanted == monitoring_)
        return;
    monitoring_ = wanted;
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TagGridView::isOverEditPill(const QPoint &globalPos) const
{
    const std::optional<QUuid> id = model_->editingTagID();
    const TagPill *edited = id ? pill(*id) : nullptr;
    // An edited tag without a pill counts as not under the pointer, so a click anywhere then lies
    // outside.
    return edited && edited->isVisible() && edited->rect().contains(edited->mapFromGlobal(globalPos));
}

bool TagGridView::isOverAddButton(const QPoint &globalPos) const
{
    return addButton_->isVisible() && addButton_->rect().contains(addButton_->mapFromGlobal(globalPos));
}

bool TagGridView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    // The application filter also sees events sent to objects that are not widgets, such as the
    // native window; those are left out.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !model_->editingTagID())
        return false;
    // Only this window's clicks; a menu or pop-up of another window ends nothing here.
    if (widget->window() != window())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    // The filter runs before the clicked widget gets the event, and a commit rebuilds the pills.
    // Waiting for the next turn lets the click be handled first. If that click already ended the
    // rename, the late commit finds nothing to do.
    const auto commitLater = [this] { QTimer::singleShot(0, model_, &TagGridModel::commitRename); };
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // Remembered until the release, so that selecting text with a drag that begins in the
        // field and ends outside it does not close the field.
        pressBeganOutsideEditPill_ = !isOverEditPill(global);
    } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        if (pressBeganOutsideEditPill_ && !isOverEditPill(global)
            && !(isOverAddButton(global) && model_->isNamingEmptyNewTag()))
            commitLater();
    } else if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
        // A right click ends the rename on the press already, without waiting for the release; one
        // on the edited pill leaves it open.
        if (!isOverEditPill(global))
            commitLater();
    }
    // Events are only watched and never held back, so the clicked widget still reacts as usual.
    return false;
}
