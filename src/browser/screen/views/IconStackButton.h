#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

// A flat button drawn as icons stacked in the middle of its frame, each at its own size and
// opacity, in one colour; its whole rectangle takes clicks. Main thread.
class IconStackButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Layer {
        QString name;
        QSize size;
        double opacity = 1;
    };

    IconStackButton(QList<Layer> layers, QSize frame, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void setOpacity(int layer, double opacity);
    double opacity(int layer) const { return layers_.value(layer).opacity; }
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Layer> layers_;
    QSize frame_;
    QColor color_;
};
