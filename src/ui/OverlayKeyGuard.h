#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a window's keys away from what an overlay covers. An overlay (a pop-up card, a card or
// screen laid over the browser, an editor card) is added once; while it is visible, a key meant
// for a widget it covers, that is a widget drawn below it in its window, goes to the overlay
// instead. So the overlay, and through it its parents, sees only the keys it handles, and nothing
// behind it types, scrolls or plays. Keys typed into the overlay's own fields are left alone, and
// the menus' Ctrl shortcuts still work. Main thread only.
class OverlayKeyGuard : public QObject {
public:
    static OverlayKeyGuard &shared();

    // Guards the overlay's window while it is visible, for as long as the overlay exists.
    void addOverlay(QWidget *overlay);
    // The topmost visible overlay that covers `receiver`; none when nothing does.
    QWidget *coveringOverlay(const QWidget *receiver) const;

    // Whether `upper` is drawn over `lower` in the same window: a widget is drawn over its
    // ancestors, and of two branches the one raised later over the other.
    static bool isStackedAbove(const QWidget *upper, const QWidget *lower);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> overlays_;
    bool installed_ = false;
    // The key being handed to an overlay: it passes on to the overlay's parents untouched.
    const QEvent *redirected_ = nullptr;
};
