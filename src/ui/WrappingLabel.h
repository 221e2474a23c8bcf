#pragma once

#include <QLabel>

#include <memory>

class QTextDocument;

// A label whose text wraps between words and, where one word is longer than a line (a file
// name, a path), anywhere inside it, so that nothing is cut at the label's edge; the closing
// marks after such a word ("”?") keep its last letter with them on the next line. Plain or rich
// text as the label's text format says; drawn in the label's font and foreground colour.
// Main thread only.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn at a width of its contents, line by line.
    QStringList lines(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text laid out for a width; no wrapping when the width is negative.
    std::unique_ptr<QTextDocument> layOut(qreal width) const;
};
