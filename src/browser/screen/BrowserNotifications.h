#pragma once

#include "workspaces/WorkspaceManager.h"

#include <QString>

// Posted when a tree or result row is tapped; the browser drops the search field's focus and,
// with an empty query and no filter, hides the search strip.
inline const QString unfocusSearchFieldNotification = QStringLiteral("UnfocusSearchField");
// Posted by the workspace manager when a workspace has loaded; the browser resets and rebuilds.
inline const QString &workspaceDidLoadNotification = WorkspaceManager::didLoadNotification;
