#pragma once

#include "ui/AppPopUpConfig.h"

#include <QString>
#include <QStringList>

class Defaults;
class PopUpPresenter;
class QObject;

// The pop-up that tells the user that stored data could not be read and was left as it is,
// since no copy of it could be made, and that changes to it are not kept (see
// Defaults::heldBackKeys), with one "OK".

// What a stored key holds, in the user's words ("collections", "tags", "hotkeys"...); "settings"
// for a preference.
QString heldBackSubject(const QString &key);

// One pop-up for the keys, naming each subject once.
AppPopUpConfig heldBackPopUpConfig(PopUpPresenter &presenter, const QStringList &keys);

// Shows the pop-up once now for the keys the defaults already hold back, and then once for each
// key they hold back later (keys held back in the same turn of the event loop share one), for
// as long as context lives. Main thread only.
void watchHeldBackKeys(Defaults &defaults, PopUpPresenter &presenter, QObject *context);
