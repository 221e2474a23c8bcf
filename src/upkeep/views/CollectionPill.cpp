/*
 * Draws one collection as a pill and turns mouse, keyboard and menu input into calls on the shared
 * CollectionBarModel. CollectionBar hands in a fresh item through setItem(); refresh() then opens
 * or closes the name field and sends the look to its new state, gliding or at once. Painting
 * blends the look's current shares with the opacity and scale of two presences, one for a newly
 * added collection and one for joining or leaving the bar. Drags are only reported by signals, and
 * the bar does the moving.
 */
#include "upkeep/views/CollectionPill.h"

#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/DestructiveAction.h"
#include "ui/FittedFieldWidth.h"
#include "ui/Icon.h"
#include "ui/LiftEffect.h"
#include "ui/Palette.h"
#include "upkeep/CollectionPillLook.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/HideToggleButton.h"
#include "upkeep/PillPresence.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace {

constexpr int dotLeading = 8;
constexpr int markLeading = 6;
constexpr int contentSpacing = 4;
constexpr int nameTrailing = 12;
constexpr int fieldTrailing = 8;
constexpr double cornerRadius = 4;

// Scales the alpha the colour already has instead of replacing it: 0.3 on a half transparent
// colour gives 0.15.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

// A presence starts complete unless its motion is due: reveal_ is held back for a new collection,
// presence_ for an entering pill. CollectionBar never asks for both at once.
CollectionPill::CollectionPill(CollectionBarModel &model, const CollectionBarModel::GroupItem &item, bool isNew,
                               bool entering, QWidget *parent)
    : QWidget(parent)
    , model_(model)
    , item_(item)
    , reveal_(new PillPresence(!isNew, PillPresence::revealTiming(), this))
    , presence_(new PillPresence(!entering, this))
    , lift_(new LiftEffect(LiftEffect::Shadow{QColor::fromRgbF(0, 0, 0, 0.35f), 8, 4, cornerRadius}, this))
    , motion_(new CollectionPillMotion(lookState(), this))
{
    setAttribute(Qt::WA_Hover);
    // The bar's layout gives the pill its size, and may glide it from one size to the next.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(reveal_, &PillPresence::changed, this, qOverload<>(&QWidget::update));
    connect(presence_, &PillPresence::changed, this, qOverload<>(&QWidget::update));
    connect(motion_, &CollectionPillMotion::changed, this, qOverload<>(&QWidget::update));
    refresh();
    // The size is taken after refresh(), which may have created the name field and so changed the
    // hint.
    resize(sizeHint());
    if (entering)
        presence_->enter();
}

void CollectionPill::enter()
{
    // Undoes what leave() set: a pill brought back while fading out must take clicks again.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    presence_->enter();
}

void CollectionPill::leave()
{
    // While it fades out the pill lets the mouse through, so clicks reach what lies at its place
    // in the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    presence_->leave();
}

void CollectionPill::setItem(const CollectionBarModel::GroupItem &item)
{
    item_ = item;
    refresh();
}

CollectionPillMotion::State CollectionPill::lookState() const
{
    // The name field is drawn on the selected look, with the colour dot.
    if (field_)
        return {true, false, false, item_.isHidden};
    return {model_.isSelected(item_), model_.isDimmed(item_), model_.showsHideMark(item_), item_.isHidden};
}

void CollectionPill::refresh()
{
    // Read before setEditing() changes field_; comparing the two tells whether the field came or
    // went in this call.
    const bool wasEditing = isEditingName();
    // With no rename under way the model's id is empty and equals no item's id, so the field
    // closes.
    setEditing(model_.editingGroupID() == item_.id);
    // A pill off screen, or one whose name field comes or goes, takes its look at once.
    if (isVisible() && wasEditing == isEditingName())
        motion_->moveTo(lookState());
    else
        motion_->jumpTo(lookState());
    if (field_) {
        // Setting the text moves the cursor to the end and clears the undo history, so it is done
        // only when the text really differs.
        if (field_->text() != model_.editingName())
            field_->setText(model_.editingName());
        field_->setPlaceholderText(model_.renamePlaceholder(item_.id));
        updateFieldWidth();
    }
    // The hint depends on the name, the field and the hide mark, so the layout has to ask for it
    // again.
    updateGeometry();
    update();
}

void CollectionPill::setEditing(bool editing)
{
    if (editing == (field_ != nullptr))
        return;
    if (!editing) {
        // The filter goes first: hiding a focused field sends it a focus-out event, which
        // eventFilter() would take as the user ending the rename.
        field_->removeEventFilter(this);
        field_->hide();
        // Deletion waits for the event loop, as one of the field's own handlers may still be
        // running; field_ is cleared now, so sizes and painting switch to the plain pill at once.
        field_->deleteLater();
        field_ = nullptr;
        return;
    }
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(AppFont::regular12());
    field_->setTextMargins(0, 0, 0, 0);
    field_->setContentsMargins(0, 0, 0, 0);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Palette::white);
    palette.setColor(QPalette::PlaceholderText, withAlpha(Palette::white, 0.3));
    field_->setPalette(palette);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
    field_->setText(model_.editingName());
    field_->installEventFilter(this);
    // textEdited reports only the user's edits, not setText(), so writing the model's text back
    // below does not call this again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setEditingName(text);
        // The model may keep a different text from the one typed. The field then takes the model's
        // version with the cursor held in range: a cursor at 5 in a text cut to 3 characters lands
        // at 3.
        if (field_ && field_->text() != model_.editingName()) {
            const int cursor = field_->cursorPosition();
            field_->setText(model_.editingName());
            field_->setCursorPosition(std::min<int>(cursor, int(field_->text().size())));
        }
    });
    connect(field_, &QLineEdit::returnPressed, &model_, &CollectionBarModel::commitRename);
    field_->show();
}

bool CollectionPill::eventFilter(QObject *watched, QEvent *event)
{
    // Losing the keyboard focus ends the rename, unless a menu took it for a moment.
    if (watched == field_ && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        model_.setIsEditing(false);
    // The base class returns false, so the field still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

int CollectionPill::fieldWidth() const
{
    // Measures the text the model names for the rename, within the two width limits, and rounds up
    // so that a fraction of a pixel does not cut the end.
    return int(std::ceil(fittedFieldWidth(model_.renameMeasureText(item_.id), AppFont::regular12(), minFieldWidth,
                                          maxNameWidth)
                             .width));
}

void CollectionPill::updateFieldWidth()
{
    if (!field_)
        return;
    // The field begins where the name would beside a dot. sizeHint() adds up the same parts plus
    // the trailing space, so the two must change together.
    const int x = dotLeading + dotBox + contentSpacing;
    field_->setGeometry(x, (pillHeight - 20) / 2, fieldWidth(), 20);
}

// Rounds up and caps the width: 60.3 becomes 61, and anything above maxNameWidth is elided when
// painted.
int CollectionPill::nameWidth() const
{
    const double text = QFontMetricsF(AppFont::regular12()).horizontalAdvance(item_.name);
    return std::min(maxNameWidth, int(std::ceil(text)));
}

// The parts must match the places paintEvent() uses. A name 61 wide beside a dot gives 8 + dotBox
// + 4 + 61 + 12, that is dotBox + 85.
QSize CollectionPill::sizeHint() const
{
    if (field_)
        return {dotLeading + dotBox + contentSpacing + fieldWidth() + fieldTrailing, pillHeight};
    const int leading = model_.showsHideMark(item_) ? markLeading + HideToggleButton::side : dotLeading + dotBox;
    return {leading + contentSpacing + nameWidth() + nameTrailing, pillHeight};
}

// Serves clicks and tooltips. It follows the model, not the running motion, so the mark can be
// clicked where it will end up while it is still fading in.
QRect CollectionPill::leadingMarkRect() const
{
    if (!field_ && model_.showsHideMark(item_))
        return {markLeading, (pillHeight - HideToggleButton::side) / 2, HideToggleButton::side, HideToggleButton::side};
    return {dotLeading, (pillHeight - dotBox) / 2, dotBox, dotBox};
}

void CollectionPill::setLifted(bool lifted)
{
    lift_->setLifted(lifted);
}

void CollectionPill::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A new pill starts growing on the turn after it is put on screen.
    if (reveal_->share() < 1.0)
        QTimer::singleShot(0, reveal_, [reveal = reveal_] { reveal->enter(); });
}

void CollectionPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two presences multiply, so opacities of 0.5 and 0.8 draw at 0.4.
    painter.setOpacity(reveal_->opacity() * presence_->opacity());
    const QPointF centre = QRectF(rect()).center();
    const double scale = reveal_->scale() * presence_->scale();
    // Moving the origin to the centre and back makes the pill shrink evenly about its middle: at
    // scale 0.8 a pill 100 wide spans 10 to 90.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const CollectionPillLook look =
        CollectionPillLook::at(motion_->shares(), item_.color, Palette::themeColor(model_.settings()));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, look.baseFill);
    if (look.themeFill.alpha() > 0)
        painter.fillPath(shape, look.themeFill);
    if (look.outline.alpha() > 0) {
        painter.setPen(QPen(look.outline, 0.8));
        painter.drawPath(shape);
    }
    paintLeadingMarks(painter, look);

    // The name field is a child widget that paints its own text.
    if (field_)
        return;
    // The name follows the leading mark from the dot's place to the hide mark's.
    const double dotEnd = dotLeading + dotBox;
    const double markEnd = markLeading + HideToggleButton::side;
    // A namePlace of 0 puts the name after the dot, 1 after the hide mark and 0.5 halfway, so it
    // slides as the marks cross-fade.
    const double nameX = dotEnd + (markEnd - dotEnd) * look.namePlace + contentSpacing;
    painter.setFont(AppFont::regular12());
    painter.setPen(look.foreground);
    const QRectF nameRect(nameX, 0, nameWidth(), pillHeight);
    const QString shown = QFontMetrics(AppFont::regular12()).elidedText(item_.name, Qt::ElideRight, nameWidth());
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void CollectionPill::paintLeadingMarks(QPainter &painter, const CollectionPillLook &look) const
{
    // The dot and the hide mark share a centre; while one gives way to the other both are drawn.
    if (look.dotOpacity > 0) {
        painter.save();
        // setOpacity() replaces the painter's value, so the pill's own opacity is multiplied in to
        // keep the dot fading along with it.
        painter.setOpacity(painter.opacity() * look.dotOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.dot);
        // The circle is smaller than its box; an equal inset on each side keeps it centred there.
        const double inset = (dotBox - dotDiameter) / 2.0;
        const QRectF dot(dotLeading, (pillHeight - dotBox) / 2, dotBox, dotBox);
        painter.drawEllipse(dot.adjusted(inset, inset, -inset, -inset));
        painter.restore();
    }
    if (look.markOpacity <= 0)
        return;
    const QColor theme = Palette::themeColor(model_.settings());
    const int side = HideToggleButton::side;
    const QRectF box(markLeading, (pillHeight - side) / 2, side, side);
    painter.save();
    painter.setOpacity(painter.opacity() * look.markOpacity);
    // At either end of the change one mark is enough and is painted directly, without a layer.
    if (look.markedShare <= 0 || look.markedShare >= 1) {
        HideToggleButton::paintMark(painter, box, look.markedShare >= 1, false, theme, look.markTint,
                                    devicePixelRatioF());
    } else {
        // Between unmarked and marked: the marked look over the unmarked one, drawn as one mark
        // so that the pill's opacity applies to the pair once.
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels and then given the ratio, so the marks stay sharp while the
        // drawing below uses logical units.
        QImage layer(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents, so it is cleared before anything is blended onto
        // it.
        layer.fill(Qt::transparent);
        QPainter inner(&layer);
        const QRectF local(0, 0, side, side);
        HideToggleButton::paintMark(inner, local, false, false, theme, look.markTint, ratio);
        inner.setOpacity(look.markedShare);
        HideToggleButton::paintMark(inner, local, true, false, theme, look.markTint, ratio);
        // Painting on the layer has to be finished before the layer is drawn.
        inner.end();
        painter.drawImage(box.topLeft(), layer);
    }
    painter.restore();
}

void CollectionPill::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    secondClickOnDot_ = false;
    // Drags are measured on the screen, because the pill itself moves under the pointer and local
    // positions would shift with it. The local position is kept for telling which spot was
    // pressed.
    pressGlobal_ = event->globalPosition().toPoint();
    pressPos_ = event->position().toPoint();
}

// Qt sends this in place of the second press, so the usual press state is set first. The first
// click has already acted as a tap; the release that follows opens the colour picker if this one
// hit the dot, whose target is widened by 2 at the sides and 4 above and below.
void CollectionPill::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
    secondClickOnDot_ = pressed_ && !field_ && !model_.showsHideMark(item_) &&
                        leadingMarkRect().adjusted(-2, -4, 2, 4).contains(event->position().toPoint());
}

void CollectionPill::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_)
        return;
    const QPoint global = event->globalPosition().toPoint();
    const QPointF translation = global - pressGlobal_;
    // The distance matters only for starting: once under way, a drag goes on even when the pointer
    // returns near the press.
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < CollectionBarModel::dragStartDistance)
        return;
    dragging_ = true;
    // The translation is the whole way from the press, not the step since the last move.
    emit dragMoved(item_.id, translation, global);
}

void CollectionPill::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    const QUuid id = item_.id;
    // A release that ends a drag must not count as a tap as well.
    if (dragging_) {
        dragging_ = false;
        emit dragEnded(event->globalPosition().toPoint());
        return;
    }
    // A click acts on the pill and the spot in it pressed, though the bar glides and resizes the
    // pill before the release; a pointer moved further counts only when released on the pill.
    const QPointF moved = event->globalPosition() - pressGlobal_;
    const bool held = std::hypot(moved.x(), moved.y()) < CollectionBarModel::dragStartDistance;
    const QPoint at = held ? pressPos_ : event->position().toPoint();
    // During a rename clicks on the pill do nothing here; the bar's application-wide event filter
    // judges them.
    if (field_ || (!held && !rect().contains(at)))
        return;
    // The hide mark is tested first, so a click on it toggles hiding without selecting the
    // collection.
    if (model_.showsHideMark(item_) && leadingMarkRect().contains(at)) {
        model_.toggleCollectionHidden(id);
        return;
    }
    if (secondClickOnDot_) {
        secondClickOnDot_ = false;
        model_.openColorPicker(id);
        return;
    }
    model_.handlePillTap(id);
}

void CollectionPill::contextMenuEvent(QContextMenuEvent *event)
{
    if (field_)
        return;
    showMenu(event->globalPos());
}

QString CollectionPill::toolTipAt(QPoint pos) const
{
    // Only the hide mark has a tooltip; an empty text makes event() take down one still showing.
    if (field_ || !model_.showsHideMark(item_) || !leadingMarkRect().contains(pos))
        return {};
    return HideToggleButton::helpText(item_.isHidden, false, false);
}

bool CollectionPill::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this, leadingMarkRect());
        // Handled even without a text, so QWidget's own tooltip handling does not run.
        return true;
    }
    return QWidget::event(event);
}

void CollectionPill::showMenu(QPoint globalPos)
{
    QMenu menu(this);
    fillMenu(menu);
    if (!menu.isEmpty())
        menu.exec(globalPos);
}

void CollectionPill::fillMenu(QMenu &menu)
{
    // The actions run later through the queue, when the menu and even this pill may be gone. They
    // therefore carry copies of the id and the kind and use the model as their receiver.
    const QUuid id = item_.id;
    const QList<CollectionBarModel::MenuEntry> entries = model_.contextMenu(id);
    for (const CollectionBarModel::MenuEntry &entry : entries) {
        if (entry.action == CollectionBarModel::MenuAction::divider) {
            menu.addSeparator();
            continue;
        }
        const CollectionBarModel::MenuAction kind = entry.action;
        QAction *action = nullptr;
        if (kind == CollectionBarModel::MenuAction::remove) {
            // Deleting the collection: the warning colour, with the tag grid's "Delete" icon.
            action = menu.addAction(Icon::icon(QStringLiteral("trash"), Palette::warningRed), entry.title);
            DestructiveAction::mark(action);
        } else {
            action = menu.addAction(entry.title);
        }
        // Runs after the menu has closed, on the collection as it is then.
        connect(action, &QAction::triggered, &model_, [model = &model_, kind, id] { model->runMenuAction(kind, id); },
                Qt::QueuedConnection);
    }
}
