/*
 * Measures and paints one line of text by cutting it into runs of digits and runs of other
 * characters. Measuring and painting walk the same runs with the same digit cell, so the size
 * hint, the centring and the drawn glyphs agree. A new text or font makes the parent layout ask
 * for the size again, while a new colour only repaints.
 */
#include "ui/TabularFiguresLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Takes ASCII digits only, the ten that digitCellWidth measures; QChar::isDigit would also accept
// digits of other scripts, which might not fit the cell.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Calls run(text, isDigit) for each stretch of the text that is all digits or has none.
template <typename Run>
void forEachRun(const QString &text, Run run)
{
    qsizetype start = 0;
    while (start < text.size()) {
        const bool digits = isDigit(text[start]);
        // Starting one past start gives every run at least one character, so the outer loop always
        // advances: "12:30" yields "12", ":" and "30", and an empty text yields no run.
        qsizetype end = start + 1;
        while (end < text.size() && isDigit(text[end]) == digits)
            ++end;
        run(QStringView(text).sliced(start, end - start), digits);
        start = end;
    }
}

} // namespace

TabularFiguresLabel::TabularFiguresLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , text_(text)
    , color_(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TabularFiguresLabel::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void TabularFiguresLabel::setColor(const QColor &color)
{
    color_ = color;
    update();
}

double TabularFiguresLabel::digitCellWidth() const
{
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

double TabularFiguresLabel::textWidth() const
{
    const QFontMetricsF metrics(font());
    const double cell = digitCellWidth();
    double width = 0;
    forEachRun(text_, [&](QStringView run, bool digits) {
        width += digits ? cell * double(run.size()) : metrics.horizontalAdvance(run.toString());
    });
    return width;
}

QSize TabularFiguresLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up, since a text 40.2 wide needs 41 whole pixels to be drawn uncut.
    return {int(std::ceil(textWidth())), int(std::ceil(metrics.height()))};
}

QSize TabularFiguresLabel::minimumSizeHint() const
{
    return sizeHint();
}

void TabularFiguresLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void TabularFiguresLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const double cell = digitCellWidth();
    // Centred as a whole, on whole pixels so the digits' cells do not blur as the text changes.
    double x = std::round((width() - textWidth()) / 2);
    // drawText places text by its baseline, not its top: height 20 with a font 15 high and an
    // ascent of 12 gives 2.5 + 12, rounded to 15.
    const double baseline = std::round((height() - metrics.height()) / 2 + metrics.ascent());
    forEachRun(text_, [&](QStringView run, bool digits) {
        if (!digits) {
            const QString part = run.toString();
            painter.drawText(QPointF(x, baseline), part);
            x += metrics.horizontalAdvance(part);
            return;
        }
        for (QChar digit : run) {
            const double advance = metrics.horizontalAdvance(digit);
            // In a cell of 8, a digit 5 wide starts 1.5 in, and x still moves on by the full 8.
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(digit));
            x += cell;
        }
    });
}
