#pragma once

#include "ui/AppPopUpConfig.h"

class PopUpPresenter;
class QObject;
class UserSettings;

// The pop-up that tells the user the stored collections could not be read and were left as they
// are (see UserSettings::collectionsHeldBack), with one "OK".
AppPopUpConfig heldBackCollectionsPopUpConfig(PopUpPresenter &presenter);

// Shows it once now when the settings hold their collections back, and once each time a reload
// finds them so again, for as long as context lives. Main thread only.
void watchHeldBackCollections(UserSettings &settings, PopUpPresenter &presenter, QObject *context);
