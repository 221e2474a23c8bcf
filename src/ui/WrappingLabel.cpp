#include "ui/WrappingLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

bool hasLetterOrDigit(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Where a word broken inside itself left nothing but closing marks for the block's last line
// (`name”` then `?`, or `name` then `”?`), the position in the document to break at instead:
// before the last letter or digit of the line above, which takes the marks with it. None when
// the block reads well.
std::optional<int> strandedMarksBreak(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    const int count = layout ? layout->lineCount() : 0;
    if (count < 2)
        return std::nullopt;
    const QString text = block.text();
    const QTextLine last = layout->lineAt(count - 1);
    const QTextLine above = layout->lineAt(count - 2);
    const QStringView tail = QStringView(text).mid(last.textStart(), last.textLength()).trimmed();
    const QStringView upper = QStringView(text).mid(above.textStart(), above.textLength());
    // A break between words leaves marks alone only when they stand apart, as typed.
    if (tail.isEmpty() || hasLetterOrDigit(tail) || upper.isEmpty() || upper.back().isSpace())
        return std::nullopt;
    for (qsizetype i = upper.size() - 1; i > 0; --i) {
        if (upper.at(i).isLetterOrNumber() && !upper.at(i - 1).isSpace())
            return block.position() + above.textStart() + int(i);
        if (upper.at(i).isSpace())
            break;
    }
    return std::nullopt;
}

} // namespace

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::unique_ptr<QTextDocument> WrappingLabel::layOut(qreal width) const
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font());
    document->setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    if (rich)
        document->setHtml(text());
    else
        document->setPlainText(text());
    document->setTextWidth(width);
    if (width < 0)
        return document;
    document->size(); // lays the blocks out now, which their lines are read from
    // Closing marks stay with the word they close; each pass mends one block.
    for (int pass = 0; pass < 8; ++pass) {
        std::optional<int> at;
        for (QTextBlock block = document->begin(); block.isValid() && !at; block = block.next())
            at = strandedMarksBreak(block);
        if (!at)
            break;
        QTextCursor cursor(document.get());
        cursor.setPosition(*at);
        cursor.insertText(QString(QChar::LineSeparator));
        document->setTextWidth(width);
        document->size();
    }
    return document;
}

QStringList WrappingLabel::lines(int width) const
{
    const std::unique_ptr<QTextDocument> document = layOut(width);
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString text = block.text().mid(line.textStart(), line.textLength());
            text.remove(QChar::LineSeparator);
            lines.append(text);
        }
    }
    return lines;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = std::max(1, width - margins.left() - margins.right());
    return int(std::ceil(layOut(inner)->size().height())) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = int(std::ceil(layOut(-1)->idealWidth())) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any word can break, so one character is the narrowest the label must be.
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('W'));
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const std::unique_ptr<QTextDocument> document = layOut(area.width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    context.clip = QRectF(0, 0, area.width(), area.height());
    painter.translate(area.topLeft());
    painter.setClipRect(context.clip);
    document->documentLayout()->draw(&painter, context);
}
