#pragma once

#include <QAbstractButton>
#include <QColor>

// The shared label of pop-up buttons: the title in its tint, centred on a 32 px high
// rounded grey bar that takes all the width it is given. The whole bar takes clicks.
class PopUpButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int barHeight = 32;
    static constexpr double barCornerRadius = 4.0;

    PopUpButton(const QString &title, const QColor &tint, QWidget *parent = nullptr);

    QColor tint() const { return tint_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor tint_;
};
