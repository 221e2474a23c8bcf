#pragma once

#include <QLoggingCategory>

// The console's categories, one per subsystem. Failures inside the system are logged as
// warnings, one line each, and the work carries on; Qt's message handler writes them to
// standard error ("plim.library: Error indexing directory ..."). QT_LOGGING_RULES silences or
// widens them ("plim.indexing.warning=false"). Any thread.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
Q_DECLARE_LOGGING_CATEGORY(lcAudition)
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)
Q_DECLARE_LOGGING_CATEGORY(lcWorkspaces)
