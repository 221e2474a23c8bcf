/*
 * Covers a window with a transparent child widget and has each registered effect paint its widget
 * there, in the order they were added. An effect enters through add() and leaves through remove();
 * in between, refresh() follows its widget. Each entry remembers the rectangle last drawn, so the
 * old place can be cleared when the widget moves.
 */
#include "ui/LiftLayer.h"

#include "ui/LiftEffect.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

LiftLayer *LiftLayer::of(QWidget *widget)
{
    QWidget *window = widget->window();
    // The layer is looked up among the window's direct children, so no separate record is needed
    // and it goes when the window does.
    if (auto *layer = window->findChild<LiftLayer *>(QString(), Qt::FindDirectChildrenOnly))
        return layer;
    return new LiftLayer(window);
}

LiftLayer::LiftLayer(QWidget *window)
    : QWidget(window)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    hide();
}

void LiftLayer::add(LiftEffect *effect)
{
    if (!holds(effect))
        entries_.append(Entry{effect, {}});
    setGeometry(parentWidget()->rect());
    // Over whatever came on top of the window's content since.
    raise();
    show();
    refresh(effect);
}

void LiftLayer::remove(LiftEffect *effect)
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].effect == effect) {
            // The drawn area must be repainted before the entry goes, since the rectangle is lost
            // with it.
            update(entries_[i].drawn);
            entries_.removeAt(i);
            break;
        }
    }
    // An entry whose effect is gone would keep the list from emptying and the layer showing.
    entries_.removeIf([](const Entry &entry) { return entry.effect.isNull(); });
    if (entries_.isEmpty())
        hide();
}

bool LiftLayer::holds(const LiftEffect *effect) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry &entry) { return entry.effect == effect; });
}

QRect LiftLayer::areaOf(const LiftEffect &effect) const
{
    const QWidget *widget = effect.widget();
    if (!widget || !widget->isVisible())
        return {};
    // The layer fills its parent from the top-left corner, so positions in the window are also
    // positions in the layer.
    return effect.liftedArea().translated(widget->mapTo(parentWidget(), QPoint(0, 0)));
}

void LiftLayer::refresh(LiftEffect *effect)
{
    for (Entry &entry : entries_) {
        if (entry.effect != effect)
            continue;
        const QRect now = areaOf(*effect);
        // After a move the old rectangle is repainted along with the new one, or the earlier
        // drawing would stay behind as a trail.
        if (now == entry.drawn)
            update(now);
        else
            update(QRegion(entry.drawn) + QRegion(now));
        entry.drawn = now;
    }
}

bool LiftLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LiftLayer::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    for (const Entry &entry : std::as_const(entries_)) {
        if (!entry.effect || !entry.effect->widget() || !entry.effect->widget()->isVisible()
            || !event->rect().intersects(entry.drawn))
            continue;
        entry.effect->paintLifted(painter, entry.effect->widget()->mapTo(parentWidget(), QPoint(0, 0)));
    }
}
