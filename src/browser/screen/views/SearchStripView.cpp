/*
 * Hosts a line edit and a chips widget on one document widget inside a scroll area with hidden
 * bars, so both move together. Edits, setText, setChips, resizing and showing run layoutStrip,
 * which places the children. Caret moves run scrollCaretToVisible, which relies on that geometry.
 * Focus changes reach reportFocus by several routes, and focusReport_ decides which of them become
 * a signal. Event filters on the field, the document and the chips take over some of their clicks
 * and keys.
 */
#include "browser/screen/views/SearchStripView.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {

// QLineEdit keeps this much room on each side of its text, inside its own frame.
constexpr double lineEditInnerMargin = 2;

} // namespace

SearchStripView::SearchStripView(QWidget *parent)
    : QWidget(parent)
    , scrollArea_(new QScrollArea(this))
    , document_(new QWidget)
    , field_(new QLineEdit(document_))
    , chipsHost_(new QWidget(document_))
{
    field_->setFrame(false);
    field_->setFont(AppFont::regular12());
    field_->setPlaceholderText(QStringLiteral("Search"));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, Palette::grey66);
    field_->setPalette(fieldPalette);
    setTextColor(Palette::greyC9);
    field_->installEventFilter(this);

    document_->setCursor(Qt::IBeamCursor);
    document_->installEventFilter(this);
    chipsHost_->setCursor(Qt::ArrowCursor);
    chipsHost_->installEventFilter(this);

    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutStrip sets the document's size; a resizable scroll area would size the document itself
    // and override that width.
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    scrollArea_->setWidget(document_);
    // The strip is drawn on the search bar's face.
    scrollArea_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scrollArea_->viewport()->setAutoFillBackground(false);
    document_->setAutoFillBackground(false);

    // The edit is emitted first, then the strip is laid out for the new text, and the caret is
    // brought into view last, because scrolling depends on the new field position and document
    // width.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString &text) {
        emit textEdited(text);
        layoutStrip();
        scrollCaretToVisible();
    });
    connect(field_, &QLineEdit::cursorPositionChanged, this, &SearchStripView::scrollCaretToVisible);
    connect(field_, &QLineEdit::selectionChanged, this, &SearchStripView::scrollCaretToVisible);
    // Focus moving anywhere in the application is looked at, so losing it is reported too.
    connect(qApp, &QApplication::focusChanged, this, &SearchStripView::reportFocus);
}

QString SearchStripView::text() const
{
    return field_->text();
}

void SearchStripView::setText(const QString &text)
{
    // Setting an equal text again would still move the caret to the end and drop the selection, so
    // it is skipped.
    if (field_->text() == text)
        return;
    field_->setText(text);
    layoutStrip();
}

void SearchStripView::setTextColor(const QColor &color)
{
    // A style sheet, as the application's own would otherwise paint the field's base.
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }").arg(color.name()));
}

void SearchStripView::setChips(QWidget *chips)
{
    if (chips_ == chips)
        return;
    // The strip owns the chips, so the previous widget is deleted here and callers must not keep
    // using it. The QPointer reads as null if the widget was destroyed elsewhere, and deleting
    // null does nothing.
    delete chips_;
    chips_ = chips;
    if (chips_) {
        chips_->setParent(chipsHost_);
        chips_->installEventFilter(this);
        chips_->show();
    }
    layoutStrip();
}

int SearchStripView::scrollOffset() const
{
    return scrollArea_->horizontalScrollBar()->value();
}

double SearchStripView::textWidth() const
{
    if (field_->text().isEmpty())
        return 0;
    // The inner margin counts on both sides: an advance of 40 pixels gives 40 + 2 * 2 = 44.
    return std::ceil(field_->fontMetrics().horizontalAdvance(field_->text())) + 2 * lineEditInnerMargin;
}

void SearchStripView::layoutStrip()
{
    const QSize chipsSize = chips_ ? chips_->sizeHint() : QSize();
    const std::optional<SearchStripLayout> layout =
        SearchStripLayout::compute(size(), textWidth(), chipsSize, field_->sizeHint().height());
    // Without a computed layout the children keep their previous geometry.
    if (!layout)
        return;
    scrollArea_->setGeometry(rect());
    // Rounded up so a fractional width is not cut short: 300.2 becomes 301.
    document_->resize(int(std::ceil(layout->document.width())), height());
    field_->setGeometry(layout->field.toRect());
    chipsHost_->setGeometry(layout->chips.toRect());
    if (chips_)
        chips_->setGeometry(QRect(QPoint(0, 0), chipsHost_->size()));
}

void SearchStripView::scrollCaretToVisible()
{
    // Without focus, caret signals such as those setText causes do not scroll the strip.
    if (!isFieldFocused())
        return;
    const QString before = field_->text().left(field_->cursorPosition());
    // The caret's x is in document coordinates: with the field at 10 and 30 pixels of text before
    // the caret, it is 10 + 2 + 30 = 42.
    double x = field_->x() + lineEditInnerMargin;
    if (!before.isEmpty())
        x += std::ceil(field_->fontMetrics().horizontalAdvance(before));
    const QRectF caret = SearchStripLayout::caretRect(x);
    // Half the caret rectangle's width is the margin around its centre, so the whole rectangle
    // comes into view.
    scrollArea_->ensureVisible(int(caret.center().x()), height() / 2, int(caret.width() / 2), 0);
}

void SearchStripView::focusFieldAtEnd()
{
    field_->setFocus(Qt::MouseFocusReason);
    field_->deselect();
    field_->setCursorPosition(int(field_->text().size()));
    reportFocus();
}

bool SearchStripView::isFieldFocused() const
{
    // The window's focus widget counts, so a window that is not active keeps its field focused.
    const QWidget *top = window();
    return top && top->focusWidget() == field_;
}

void SearchStripView::applyFocus(bool wanted)
{
    if (wanted) {
        if (isFieldFocused())
            return;
        // A hidden strip only notes the wish; showEvent carries it out.
        if (!isVisible()) {
            pendingFocus_ = true;
            return;
        }
        field_->setFocus(Qt::OtherFocusReason);
        // Focus is looked at again from the event loop, after the change has gone through.
        QTimer::singleShot(0, this, &SearchStripView::reportFocus);
        return;
    }
    // This also withdraws a request still waiting for the strip to be shown.
    pendingFocus_ = false;
    if (isFieldFocused()) {
        field_->clearFocus();
        QTimer::singleShot(0, this, &SearchStripView::reportFocus);
    }
}

void SearchStripView::reportFocus()
{
    if (focusReport_.update(isFieldFocused()))
        emit focusChanged(focusReport_.lastReported());
}

void SearchStripView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutStrip();
}

void SearchStripView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutStrip();
    reportFocus();
    // The flag is cleared as it is read, so one request focuses the field once. The strip may be
    // hidden again before the timer fires, hence the second visibility check.
    if (std::exchange(pendingFocus_, false)) {
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) {
                field_->setFocus(Qt::OtherFocusReason);
                reportFocus();
            }
        });
    }
}

bool SearchStripView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true; // neither clears the text nor ends editing, and goes no further
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            QTimer::singleShot(0, this, &SearchStripView::reportFocus);
    } else if (watched == document_ && event->type() == QEvent::MouseButtonPress) {
        // Only the empty areas reach the document: the field and the chips take their clicks.
        focusFieldAtEnd();
        return true;
    } else if (watched == chipsHost_ && event->type() == QEvent::MouseButtonPress) {
        return true; // a chip's body does nothing on a click
    } else if (watched == chips_ && event->type() == QEvent::LayoutRequest) {
        // The chips may now want another size, so the strip is measured again; the event itself
        // still goes on to the widget.
        layoutStrip();
    }
    return QWidget::eventFilter(watched, event);
}
