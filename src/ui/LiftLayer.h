#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class LiftEffect;

// The top layer of a window, over all of its content, where widgets lifted for a drag are drawn:
// a dragged pill moves past the edges of the bar or the scroll area that holds it, and nothing
// there may cut it off. It takes no clicks and no focus, and shows only while something is
// lifted. One per window, made on first use. Main thread only.
class LiftLayer : public QWidget {
    Q_OBJECT
public:
    // The layer of the widget's window.
    static LiftLayer *of(QWidget *widget);

    // The effect's widget is drawn here, by the effect, until it is taken off again.
    void add(LiftEffect *effect);
    void remove(LiftEffect *effect);
    bool holds(const LiftEffect *effect) const;
    // Repaints where the effect's widget was drawn and where it is drawn now.
    void refresh(LiftEffect *effect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit LiftLayer(QWidget *window);

    struct Entry {
        QPointer<LiftEffect> effect;
        QRect drawn;
    };
    // Where the effect draws now, in this layer; empty while its widget is not shown.
    QRect areaOf(const LiftEffect &effect) const;

    QList<Entry> entries_;
};
