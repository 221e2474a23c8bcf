/*
 * Sends key events aimed at a covered widget to the overlay drawn over it, through one event
 * filter on the application object. Overlays are kept as guarded pointers; for a key event the
 * filter asks for the topmost visible overlay stacked above the receiver and sends it a copy of
 * the key. The copy's address is remembered during delivery, so the filter lets that event through
 * instead of redirecting it again.
 */
#include "ui/OverlayKeyGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QWidget>

OverlayKeyGuard &OverlayKeyGuard::shared()
{
    static OverlayKeyGuard guard;
    return guard;
}

void OverlayKeyGuard::addOverlay(QWidget *overlay)
{
    if (!overlay)
        return;
    // Overlays destroyed since the last registration have left null pointers behind, which are
    // dropped here.
    overlays_.removeIf([](const QPointer<QWidget> &known) { return known.isNull(); });
    if (!overlays_.contains(overlay))
        overlays_.append(overlay);
    if (!installed_) {
        installed_ = true;
        qApp->installEventFilter(this);
    }
}

bool OverlayKeyGuard::isStackedAbove(const QWidget *upper, const QWidget *lower)
{
    if (!upper || !lower || upper == lower || upper->window() != lower->window())
        return false;
    if (upper->isAncestorOf(lower))
        return false;
    if (lower->isAncestorOf(upper))
        return true;
    QList<const QWidget *> lowerChain;
    for (const QWidget *w = lower; w; w = w->isWindow() ? nullptr : w->parentWidget())
        lowerChain.append(w);
    const QWidget *upperBranch = upper;
    const QWidget *common = upper->isWindow() ? nullptr : upper->parentWidget();
    while (common && !lowerChain.contains(common)) {
        upperBranch = common;
        common = common->isWindow() ? nullptr : common->parentWidget();
    }
    if (!common)
        return false;
    // The ancestor cases returned earlier, so common is a true ancestor of lower and its index is
    // at least 1. In a chain of label, panel, window with the window as common, index 2 - 1 gives
    // the panel, the sibling to compare with upper's branch.
    const QWidget *lowerBranch = lowerChain.at(lowerChain.indexOf(common) - 1);
    // A parent's list of children is in stacking order, the last raised at the end.
    const QObjectList &children = common->children();
    return children.indexOf(upperBranch) > children.indexOf(lowerBranch);
}

QWidget *OverlayKeyGuard::coveringOverlay(const QWidget *receiver) const
{
    QWidget *top = nullptr;
    for (const QPointer<QWidget> &overlay : overlays_) {
        if (!overlay || !overlay->isVisible() || !isStackedAbove(overlay, receiver))
            continue;
        if (!top || isStackedAbove(overlay, top))
            top = overlay;
    }
    return top;
}

bool OverlayKeyGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        || event == redirected_ || !watched->isWidgetType())
        return false;
    QWidget *overlay = coveringOverlay(static_cast<QWidget *>(watched));
    if (!overlay)
        return false;
    // Left unaccepted: the covered widget claims nothing, so the menus' shortcuts still match.
    if (type == QEvent::ShortcutOverride)
        return true;
    auto *key = static_cast<QKeyEvent *>(event);
    QKeyEvent copy(type, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    // The previous pointer comes back on return, so a key sent while another is being handed over
    // leaves the outer one still recognised.
    const QScopedValueRollback<const QEvent *> rollback(redirected_, &copy);
    QCoreApplication::sendEvent(overlay, &copy);
    // Passes the overlay's answer back to the sender, which sees only the original event.
    key->setAccepted(copy.isAccepted());
    return true;
}
