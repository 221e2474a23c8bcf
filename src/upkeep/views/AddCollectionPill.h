#pragma once

#include <QWidget>

class CollectionBarModel;

// The "+" pill at the end of the collection bar: a click adds a collection. Main thread only.
class AddCollectionPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 13;
    static constexpr int horizontalPadding = 7;

    explicit AddCollectionPill(CollectionBarModel &model, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {iconSize + 2 * horizontalPadding, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    CollectionBarModel &model_;
};
