#pragma once

#include <QAbstractButton>
#include <QColor>

// An action row of a pop-up: an icon and a title, 8 px apart, both in the row's colour.
class PopUpActionRowButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int iconSize = 13;
    static constexpr int spacing = 8;

    PopUpActionRowButton(const QString &title, const QString &iconName, const QColor &color, QWidget *parent = nullptr);

    QString iconName() const { return iconName_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString iconName_;
    QColor color_;
};
