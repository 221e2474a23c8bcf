#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning arc in the middle of its space, shown while a preview picture is made.
class PreviewLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PreviewLoadingIndicator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer spin_;
    int angle_ = 0;
};
