#pragma once

#include "workspaces/WorkspaceManager.h"

#include <QString>

// Posted by the workspace manager when a workspace has loaded; the browser resets and rebuilds.
inline const QString &workspaceDidLoadNotification = WorkspaceManager::didLoadNotification;
