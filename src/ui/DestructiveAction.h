#pragma once

#include <QAction>
#include <QVariant>

// A menu entry that removes or deletes something. The application's style draws a marked
// entry's text in Palette::warningRed (its icon is tinted by whoever makes it). Main thread only.
namespace DestructiveAction {

inline const char *propertyName()
{
    return "plimDestructive";
}

inline void mark(QAction *action)
{
    action->setProperty(propertyName(), true);
}

inline bool isMarked(const QAction *action)
{
    return action && action->property(propertyName()).toBool();
}

} // namespace DestructiveAction
