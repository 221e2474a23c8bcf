#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate spinner: an arc turning in the middle of a square frame. It turns only
// while shown. Main thread.
class SpinnerView : public QWidget {
public:
    // A frame of the side, with a ring of the diameter centred in it.
    SpinnerView(int side, double ringDiameter, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer timer_;
    double ringDiameter_;
    int angle_ = 0;
};
