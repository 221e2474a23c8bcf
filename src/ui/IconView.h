#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One icon, drawn in a colour and fitted into the widget's rectangle (aspect kept, centred).
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(const QString &name, QSize size, const QColor &color, QWidget *parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString &name);
    QColor color() const { return color_; }
    void setColor(const QColor &color);

    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    QSize size_;
    QColor color_;
};
