/*
 * Gives each declared category its single definition, with the name that messages and filter rules
 * go by.
 */
#include "platform/Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "plim.platform")
Q_LOGGING_CATEGORY(lcSettings, "plim.settings")
Q_LOGGING_CATEGORY(lcUi, "plim.ui")
Q_LOGGING_CATEGORY(lcLibrary, "plim.library")
Q_LOGGING_CATEGORY(lcAudition, "plim.audition")
Q_LOGGING_CATEGORY(lcBrowser, "plim.browser")
Q_LOGGING_CATEGORY(lcWorkspaces, "plim.workspaces")
