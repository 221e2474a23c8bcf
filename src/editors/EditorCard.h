#pragma once

#include <QImage>
#include <QWidget>

class QVBoxLayout;

// The floating card the editors are drawn on: 260 wide, 10 of inner padding, a "2A2A2A" face
// with corners of radius 8 and a soft black shadow below. The widget is the card plus room for
// its shadow; cardRect() is the card itself. A click on the card that no control takes stays
// on the card (it never reaches what lies behind) and is reported as backgroundClicked, which
// the editors use to take the keyboard focus off their text fields. Main thread only.
class EditorCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double shadowRadius = 16.0;
    static constexpr int shadowOffsetY = 8;
    static constexpr double shadowOpacity = 0.4;
    static constexpr int contentSpacing = 10;

    explicit EditorCard(QWidget *parent = nullptr);

    static QMargins shadowMargins();
    QRect cardRect() const;
    // The card's column, inside the padding.
    QVBoxLayout *column() const { return column_; }

signals:
    void backgroundClicked();
    // A press on the room around the card (its shadow): for the user that is the dimmed screen
    // behind the card, so the host treats it as a click there.
    void outsideCardPressed();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();

    QVBoxLayout *column_;
    QImage shadow_;
};
