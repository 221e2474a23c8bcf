#pragma once

#include "ui/AppPopUpConfig.h"

#include <QStringList>

#include <functional>

class PopUpPresenter;

// The pop-up shown when a sync or an import is cancelled. With no folder names it tells of a
// cancelled sync and offers "Attempt re-sync" (which dismisses, then runs `resync`); with names
// it tells that the cancelled import's folders were taken out of the browser again.
AppPopUpConfig syncCancelledPopUpConfig(const QStringList &names, PopUpPresenter &presenter,
                                        std::function<void()> resync);

// Shows it through the presenter, replacing any pop-up on screen.
void syncCancelledPopUp(const QStringList &names, PopUpPresenter &presenter, std::function<void()> resync);
