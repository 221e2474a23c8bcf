#pragma once

#include "browser/screen/BrowserServices.h"
#include "browser/screen/SearchResultOrder.h"
#include "browser/screen/SearchResultRows.h"
#include "library/metadata/SearchFilters.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

// The browser's search: the text and filters, the delay that gathers keystrokes and the
// debounce of filter edits before it (the delay counted from the edit, or from when the
// debounce was due: its timer fires a little early and the run waits on its worker for the
// moment it is due, so that neither the event loop nor a thread's start adds to it), one run
// at a time on the shared thread pool, and the rows it published for each collection (the
// selected one first, the rest together at the end). The published rows stay compact until a
// row is asked for (SearchResultRows).
// Main thread; the worker asks the index once per collection and hands finished rows back by a
// queued call. A run that was cancelled or overtaken never publishes.
class SearchPipeline : public QObject {
    Q_OBJECT
public:
    static constexpr int searchDelayMs = 50;
    static constexpr int filterDebounceMs = 100;

    // The text the last screen of this run held; a new screen starts with it.
    static inline QString lastSearchText;

    // The query with spaces and tabs stripped at both ends (line breaks stay).
    static QString trimmedQuery(const QString &query);

    explicit SearchPipeline(const BrowserServices &services, QObject *parent = nullptr);
    ~SearchPipeline() override;

    // ---- Text and filters ------------------------------------------------------------------
    const QString &searchText() const { return searchText_; }
    void setSearchText(const QString &text);
    const SearchFilters &searchFilters() const { return searchFilters_; }
    void setSearchFilters(const SearchFilters &filters);
    const SearchFilters &appliedSearchFilters() const { return appliedSearchFilters_; }
    // Empties text and filters at once (the strip closes): neither handler sees the other half.
    void clearTextAndFilters();

    // A text (blanks count), folder mode or a narrowing filter is set; a seed alone is not.
    bool isSearchActive() const;
    // A search is scheduled or running, or the filters or text are ahead of the results.
    bool isSearchPending() const;
    // Neither text nor a filter (the seed does not count).
    bool isEmpty() const;

    // ---- Runs ----------------------------------------------------------------------------------
    bool isSearching() const { return isSearching_; }
    quint64 searchGeneration() const { return searchGeneration_; }
    bool isSearchTimerActive() const { return searchTimer_.isActive(); }
    bool isFilterDebounceActive() const { return filterDebounceTimer_.isActive(); }
    bool hasSearchTask() const { return searchTask_ != nullptr; }

    void handleSearchTextChange(const QString &newText);
    void scheduleFilterSearch(const SearchFilters &newFilters);
    void applyFiltersAndSearch(const SearchFilters &filters);
    // Held results answer a repeated query; otherwise a run starts after the delay.
    void performSearch(const QString &query);
    void startSearchTask(const QString &query);
    // The collections a run asks, the selected one first.
    QList<QUuid> searchScope() const;
    // The screen comes back: filters ahead of the results apply, an interrupted run runs again.
    void handleAppear();
    // The screen goes: timers stop and the run is cancelled; it runs again on return.
    void handleDisappear();

    // ---- Published results ------------------------------------------------------------------
    const QHash<QUuid, SearchResultRows> &allSearchResults() const { return allSearchResults_; }
    const QString &currentSearchQuery() const { return currentSearchQuery_; }
    std::optional<SearchResultRows> resultsOfCollection(const std::optional<QUuid> &collectionId) const;
    void clearResults();
    // Rows of removed paths leave every collection's results.
    void removePaths(const QSet<QString> &removed);
    // The library was indexed again: a text search runs again.
    void rerunAfterReindex();

signals:
    void changed();
    // The held results changed: the shown rows are made again from them.
    void resultsPublished();
    // The text was emptied; sent before the search for the empty text runs.
    void searchTextCleared();

private:
    struct SearchRun;
    struct Mailbox;
    using Clock = std::chrono::steady_clock;

    // `from`: when the delays began (the edit, or when a debounce was due).
    void performSearch(const QString &query, bool useHeldResults, Clock::time_point from);
    void applyFiltersAndSearch(const SearchFilters &filters, Clock::time_point from);
    // A run that starts on its worker no sooner than `due` (none: at once).
    void startSearchTask(const QString &query, std::optional<Clock::time_point> due);
    void cancelSearchTask();
    void publishEarly(const std::shared_ptr<SearchRun> &run, const QUuid &id, SearchResultRows rows);
    void publishFinal(const std::shared_ptr<SearchRun> &run, QHash<QUuid, SearchResultRows> results,
                      const QString &query);
    bool isCurrent(const SearchRun &run) const;

    const BrowserServices &services_;
    QString searchText_;
    SearchFilters searchFilters_;
    SearchFilters appliedSearchFilters_;
    bool isSearching_ = false;
    quint64 searchGeneration_ = 0;
    QTimer searchTimer_;
    QString searchTimerQuery_;
    Clock::time_point searchDue_;
    QTimer filterDebounceTimer_;
    SearchFilters debouncedFilters_;
    Clock::time_point debounceDue_;
    std::shared_ptr<SearchRun> searchTask_;
    std::shared_ptr<Mailbox> mailbox_;
    // What the runs learnt of the folders' BPMs, for the next run (shared with running ones).
    std::shared_ptr<SearchResultOrder::FolderTempoMemo> folderTempos_;
    // A search was scheduled or running when the screen went away; it runs again on return.
    bool searchInterrupted_ = false;
    QHash<QUuid, SearchResultRows> allSearchResults_;
    QString currentSearchQuery_;
};
