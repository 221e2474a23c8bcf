#pragma once

#include "browser/screen/LightweightNode.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

class BrowserLibraryControl;
class UserSettings;

// The root rows of the selected collection. A root keeps its row id for as long as its path
// stays (until forget), so a rebuilt list keeps the open folders and the selection. Main thread.
class CollectionRoots {
public:
    // One row per stored folder, at its resolved path; at the stored path when it does not
    // resolve, when it resolves into a trash folder, or when the library's index still holds the
    // stored path under another resolved one. No library: an index without roots.
    QList<LightweightNode> rootNodes(const UserSettings &settings, const BrowserLibraryControl *library);
    void forget() { ids_.clear(); }

private:
    QHash<QString, QUuid> ids_;
};
