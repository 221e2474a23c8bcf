/*
 * Shows one line of text, with a spinner while searching, at the top of an otherwise empty area.
 * The layout places the line and paintEvent draws the band behind it; both use the same inset and
 * row height, so these must change together.
 */
#include "browser/screen/views/SearchPlaceholderView.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"
#include "ui/SpinnerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

SearchPlaceholderView::SearchPlaceholderView(QWidget *parent)
    : QWidget(parent)
    , spinner_(new SpinnerView(16, 9, this))
    , label_(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    // The line stands on the list's grey band like a row: the band inset from the list's sides,
    // the text inset again within it.
    const int textInset = bandInset + textPadding;
    // 8 + 10 = 18 px on each side.
    row->setContentsMargins(textInset, 0, textInset, 0);
    row->setSpacing(10);
    row->addWidget(spinner_);
    row->addWidget(label_);
    row->addStretch(1);
    auto *rowHolder = new QWidget(this);
    rowHolder->setFixedHeight(rowHeight);
    rowHolder->setLayout(row);
    column->addWidget(rowHolder);
    // Takes up the remaining height and so keeps the line at the top, where bandRect lies.
    column->addStretch(1);

    label_->setTextFormat(Qt::PlainText);
    label_->setFont(AppFont::regular12());
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Palette::grey66);
    label_->setPalette(palette);
    setKind(SearchPlaceholder::Kind::TypePrompt);
}

void SearchPlaceholderView::setKind(SearchPlaceholder::Kind kind)
{
    kind_ = kind;
    spinner_->setVisible(kind == SearchPlaceholder::Kind::Searching);
    label_->setText(SearchPlaceholder::text(kind));
}

QString SearchPlaceholderView::text() const
{
    return label_->text();
}

QRect SearchPlaceholderView::bandRect() const
{
    // At a width of 300 the band runs from 8 and is 284 wide; below 16 the width stays 0 instead
    // of turning negative.
    return {bandInset, 0, std::max(0, width() - 2 * bandInset), rowHeight};
}

void SearchPlaceholderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::grey1A);
    painter.fillRect(bandRect(), Palette::grey22);
}

int SearchPlaceholderView::textLeft() const
{
    // isHidden asks for the spinner's own state; isVisible would also be false while a parent is
    // hidden.
    const QWidget *first = spinner_->isHidden() ? static_cast<QWidget *>(label_) : spinner_;
    return first->mapTo(this, QPoint(0, 0)).x();
}
