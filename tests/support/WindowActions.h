#pragma once

#include "app/ContentView.h"
#include "app/OverlayLayer.h"
#include "browser/screen/views/BrowserView.h"
#include "browser/screen/views/SearchResultListView.h"
#include "browser/screen/views/SearchStripView.h"
#include "indexing/LibraryIndexManager.h"
#include "settings/UserSettings.h"
#include "workspaces/WorkspaceManager.h"

#include <QLineEdit>
#include <QTest>

#include <optional>

// What the user does in the whole window, as the window tests do it: a search typed into the
// search field, and workspaces wired to the index and the window as the application wires them.
// The window's thread.

// Types text into the search field, key by key, and waits up to ms for a result row named
// `name`: that row, or nothing. The search stays as typed.
inline std::optional<TreeRow> typeSearch(BrowserView &browser, const QString &text, const QString &name, int ms)
{
    auto *strip = browser.findChild<SearchStripView *>();
    if (!strip)
        return std::nullopt;
    // The user clicks into the field first: until then the keys are the browser's.
    QLineEdit *field = strip->field();
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);

    const SearchResultListView &results = browser.resultsView();
    std::optional<TreeRow> found;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            if (!results.isVisible())
                return false;
            for (int i = 0; i < results.rowCount(); ++i) {
                if (const TreeRow row = results.rowAt(i); row.node.name == name) {
                    found = row;
                    return true;
                }
            }
            return false;
        },
        ms));
    return found;
}

// Empties the search field as the user does, back to the tree.
inline void clearSearch(BrowserView &browser)
{
    if (auto *strip = browser.findChild<SearchStripView *>()) {
        strip->field()->selectAll();
        QTest::keyClick(strip->field(), Qt::Key_Backspace);
    }
}

// The workspaces' signals to the index and the window, as the application connects them: a
// loaded workspace has the index rebuilt, no quick refresh runs while one loads, no workspace
// action starts while the index is built, and the window covers itself while one loads.
inline void wireWorkspaces(WorkspaceManager &workspaces, LibraryIndexManager &index, UserSettings &settings,
                           ContentView &content)
{
    QObject::connect(&workspaces, &WorkspaceManager::rebuildRequested, &index,
                     [&index, &settings] { index.rebuildIndex(settings, false); });
    index.setWorkspaceLoading([&workspaces] { return workspaces.isLoading(); });
    QObject::connect(&index, &LibraryIndexManager::isInitializingChanged, &workspaces,
                     [&index, &workspaces] { workspaces.setIndexBusy(index.isInitializing()); });
    QObject::connect(&workspaces, &WorkspaceManager::isLoadingChanged, &content,
                     [&content](bool loading) { content.setWorkspaceLoading(loading); });
}

// Waits up to ms until no workspace loads and the window's loading cover is gone.
inline bool workspaceLoaded(const WorkspaceManager &workspaces, ContentView &content, int ms)
{
    const auto *cover = qobject_cast<OverlayLayer *>(content.layerWidget(ContentView::Layer::WorkspaceLoading));
    return QTest::qWaitFor([&] { return !workspaces.isLoading() && cover && !cover->isPresented(); }, ms);
}
