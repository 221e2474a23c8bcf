#pragma once

#include "BrowserIndexQueries.h"
#include "LibraryIndexManager.h"

// The browser's start-up and root questions answered by the application's index manager.
class LibraryIndexControl : public BrowserLibraryControl {
public:
    explicit LibraryIndexControl(LibraryIndexManager &manager)
        : manager_(manager)
    {
    }

    bool isInitializing() const override { return manager_.isInitializing(); }
    void loadOrSync(UserSettings &settings) override { manager_.loadOrSync(settings, false); }
    void startFullIndex(UserSettings &settings) override { manager_.startFullIndex(settings, false); }
    QMap<QUuid, QStringList> cachedRootsByGroup() const override { return manager_.cachedRootsByGroup(); }

private:
    LibraryIndexManager &manager_;
};
