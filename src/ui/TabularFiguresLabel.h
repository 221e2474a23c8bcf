#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One line of text, centred, whose digits all take the same width: each digit is drawn in the
// middle of a cell as wide as the widest digit of the font, so a number that counts up does not
// make the text around it move. (The font feature for tabular figures is out of reach with the
// Qt this builds against.) Other characters keep their own widths. Main thread only.
class TabularFiguresLabel : public QWidget {
    Q_OBJECT
public:
    TabularFiguresLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    void setColor(const QColor &color);

    // The width the text takes with the widest digit's cell for every digit.
    double textWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double digitCellWidth() const;

    QString text_;
    QColor color_;
};
