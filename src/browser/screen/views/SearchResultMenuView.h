#pragma once

#include "browser/screen/SearchResultList.h"

#include <QList>

#include <functional>

class QMenu;

// The QMenu of a missing file result row, drawn from the entries SearchResultList builds;
// choosing an entry hands it to the handler. Main thread only.
namespace SearchResultMenuView {

// Adds the entries as actions with their icon and their title as QAction text ("&" doubled);
// destructive entries are drawn in the warning colour.
void populate(QMenu &menu, const QList<SearchResultMenuEntry> &entries,
              const std::function<void(const SearchResultMenuEntry &)> &handler);

} // namespace SearchResultMenuView
