/*
 * Shows a row of small removable chips and rebuilds it whole whenever the given chips or accent
 * colour differ from the stored ones. setChips keeps copies of both, retires the old faces, and
 * gives each chip a tinted face with its icons or text and a remove button. A click on that button
 * only emits removeRequested with the chip; the row itself stays as it is until setChips is called
 * with a new list.
 */
#include "browser/screen/views/FilterChipsView.h"

#include "browser/screen/views/IconStackButton.h"
#include "ui/AppFont.h"
#include "ui/IconView.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// One chip's face: a rounded grey rectangle tinted with the accent colour.
class ChipFace : public QWidget {
public:
    ChipFace(const QColor &accent, QWidget *parent)
        : QWidget(parent)
        , accent_(accent)
    {
        // Only the height is fixed; the width follows from the layout that setChips puts on the
        // face.
        setFixedHeight(FilterChipsView::chipHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(shape, Palette::grey33);
        QColor tint = accent_;
        tint.setAlphaF(0.12f);
        // The same path is filled twice: the accent at 12 % opacity goes over the grey, so it must
        // come second.
        painter.fillPath(shape, tint);
    }

private:
    QColor accent_;
};

QLabel *chipText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel guesses the format by default and would render a text that looks like rich text as
    // such.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(AppFont::regular9());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::greyB9);
    label->setPalette(palette);
    // One line at its full width: a chip never cuts its text.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace

FilterChipsView::FilterChipsView(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // Ties the widget's size to the layout's size hint, so the row grows and shrinks with its
    // chips and cannot be stretched from outside.
    row->setSizeConstraint(QLayout::SetFixedSize);
}

QAbstractButton *FilterChipsView::removeButton(int index) const
{
    // The buttons stand in the order of chips_; an index outside the list gives a null pointer.
    return removeButtons_.value(index);
}

void FilterChipsView::setChips(const QList<FilterChip> &chips, const QColor &accent)
{
    // Equal input leaves the widgets alone, so buttons handed out by removeButton stay valid.
    if (chips == chips_ && accent == accent_)
        return;
    chips_ = chips;
    accent_ = accent;
    removeButtons_.clear();
    QLayout *row = layout();
    // The old faces go later: the click that removes a chip may still be running in one.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *face = item->widget()) {
            // deleteLater waits for the event loop, so the old face is hidden now; otherwise it
            // would still show among the new ones.
            face->hide();
            face->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting the item does not delete its
        // widget.
        delete item;
    }
    for (const FilterChip &chip : std::as_const(chips_)) {
        auto *face = new ChipFace(accent_, this);
        auto *content = new QHBoxLayout(face);
        content->setContentsMargins(6, 0, 3, 0);
        content->setSpacing(4);
        switch (chip.kind) {
        case FilterChip::Kind::FolderMode:
            content->addWidget(new IconView(QStringLiteral("PhFolder"), QSize(11, 11), Palette::greyB9, face));
            break;
        case FilterChip::Kind::Key:
            content->addWidget(chipText(chip.text, face));
            if (chip.relativeText) {
                content->addWidget(new IconView(QStringLiteral("PhLink"), QSize(10, 10), Palette::greyA9, face));
                content->addWidget(chipText(*chip.relativeText, face));
            }
            break;
        case FilterChip::Kind::BPM:
            content->addWidget(chipText(chip.text, face));
            break;
        case FilterChip::Kind::Tag:
            content->addWidget(new IconView(QStringLiteral("tag"), QSize(9, 9), Palette::greyA9, face));
            content->addWidget(chipText(chip.text, face));
            break;
        case FilterChip::Kind::Shuffle:
            content->addWidget(new IconView(QStringLiteral("PhShuffleAngular"), QSize(11, 11), Palette::greyB9, face));
            break;
        }
        auto *remove = new IconStackButton({{QStringLiteral("PhX"), QSize(9, 9)}}, QSize(12, 12), Palette::greyA9, face);
        // The chip is captured by value, because a listener may call setChips and replace chips_
        // while the signal is still being delivered.
        connect(remove, &QAbstractButton::clicked, this, [this, chip] { emit removeRequested(chip); });
        content->addWidget(remove);
        removeButtons_.append(remove);
        row->addWidget(face);
    }
    updateGeometry();
}

void FilterChipsView::mousePressEvent(QMouseEvent *event)
{
    // A chip's body does nothing on a click.
    event->accept();
}
