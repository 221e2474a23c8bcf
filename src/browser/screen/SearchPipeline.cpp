#include "browser/screen/SearchPipeline.h"

#include "browser/screen/SearchResultOrder.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/annotations/ResultFiltering.h"
#include "library/index/IndexOrder.h"
#include "platform/OwnerLink.h"
#include "platform/ThreadHandOver.h"
#include "settings/UserSettings.h"
#include "ui/OverlayStatus.h"

#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <stop_token>
#include <thread>
#include <utility>

namespace {

// Strips leading and trailing tabs and space separators; line breaks stay.
QString trimmedQuery(const QString &query)
{
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && isBlank(query.at(begin)))
        ++begin;
    while (end > begin && isBlank(query.at(end - 1)))
        --end;
    return query.sliced(begin, end - begin);
}

// How much earlier than due a delay's timer fires: a timer is woken by the event loop, which
// may be a millisecond or so late (its waits are counted in whole milliseconds) and busy with
// other events; what is left is waited on the run's worker, which by then has started.
constexpr std::chrono::milliseconds timerLead{2};

// The interval of a timer that fires timerLead before `due`, in whole milliseconds.
int leadInterval(std::chrono::steady_clock::time_point due)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, (left - timerLead).count()));
}

SearchFilters withoutSeed(SearchFilters filters)
{
    filters.shuffleSeed.reset();
    return filters;
}

// Files mode with no BPM, key or tag filter; the seed does not count.
bool filtersEmpty(const SearchFilters &filters)
{
    return withoutSeed(filters).isEmpty();
}

// A seed with no BPM, key or tag filter beside it only shuffles when there is text to shuffle.
bool holdsLoneSeed(const SearchFilters &filters)
{
    return filters.shuffleSeed && !ResultFiltering::narrows(filters);
}

// Everything one search works from, taken on the main thread when it starts.
struct SearchInputs {
    QString query;
    SearchFilters filters;
    MetadataInheritance snapshot;
    QList<QUuid> scope;
    ListingOptions options;
    std::shared_ptr<const BrowserIndexQueries> index;
    std::shared_ptr<SearchResultOrder::FolderTempoMemo> folderTempos;
};

// One collection's rows: the index's answer, filtered and ordered. Worker thread.
SearchResultRows collectionRows(SearchInputs &inputs, const QUuid &id, const QString &trimmed, std::stop_token stop)
{
    // Folder mode lists nothing without a text or a filter: the index is not asked.
    if (inputs.filters.mode == SearchFilters::Mode::Folder && trimmed.isEmpty() && !ResultFiltering::narrows(inputs.filters))
        return {};
    CollectionRows found = inputs.index->collectionRows({trimmed, inputs.filters, inputs.options}, id, inputs.snapshot, stop);
    if (inputs.filters.mode == SearchFilters::Mode::Files) {
        // The index orders by the detected BPMs; the rows show the user's where there are any.
        return SearchResultOrder::byEffectiveBPM(SearchResultRows(std::move(found.files)), trimmed, inputs.options,
                                                 inputs.snapshot, inputs.folderTempos.get());
    }
    QList<LightweightNode> rows;
    rows.reserve(found.folders.size());
    for (const FolderEntry &folder : found.folders) {
        if (stop.stop_requested())
            return {};
        rows.append(LightweightNode::folder(folder));
    }
    return SearchResultRows(std::move(rows));
}

} // namespace

QString SearchPipeline::trimmedQuery(const QString &query)
{
    return ::trimmedQuery(query);
}

// One search task: cancelled through its stop source, current while its generation is.
struct SearchPipeline::SearchRun {
    std::stop_source stop;
    quint64 generation = 0;
};

// How a worker reaches the pipeline: the pipeline cuts the link when it goes.
struct SearchPipeline::Mailbox : OwnerLink<SearchPipeline> {
    using OwnerLink::OwnerLink;
};

SearchPipeline::SearchPipeline(const BrowserServices &services, QObject *parent)
    : QObject(parent)
    , services_(services)
    , searchText_(lastSearchText)
    , searchFilters_(SharedSearchState::filters)
    , appliedSearchFilters_(SharedSearchState::filters)
    , mailbox_(std::make_shared<Mailbox>(this, this))
    , folderTempos_(std::make_shared<SearchResultOrder::FolderTempoMemo>())
{
    // Precise timers: a coarse one may fire up to 5% early or late, and the delays are meant to
    // gather keystrokes and filter edits, not to add to each search by chance.
    searchTimer_.setTimerType(Qt::PreciseTimer);
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(searchDelayMs);
    connect(&searchTimer_, &QTimer::timeout, this, [this] { startSearchTask(searchTimerQuery_, searchDue_); });
    filterDebounceTimer_.setTimerType(Qt::PreciseTimer);
    filterDebounceTimer_.setSingleShot(true);
    filterDebounceTimer_.setInterval(filterDebounceMs);
    connect(&filterDebounceTimer_, &QTimer::timeout, this, [this] { applyFiltersAndSearch(debouncedFilters_, debounceDue_); });
}

SearchPipeline::~SearchPipeline()
{
    mailbox_->cut();
    cancelSearchTask();
}

// ---- Text and filters ---------------------------------------------------------------------------

void SearchPipeline::setSearchText(const QString &text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    handleSearchTextChange(text);
    emit changed();
}

void SearchPipeline::setSearchFilters(const SearchFilters &filters)
{
    if (filters == searchFilters_)
        return;
    searchFilters_ = filters;
    scheduleFilterSearch(filters);
    emit changed();
}

void SearchPipeline::clearTextAndFilters()
{
    const bool textChanged = !std::exchange(searchText_, QString()).isEmpty();
    const bool filtersChanged = std::exchange(searchFilters_, SearchFilters{}) != SearchFilters{};
    services_.overlayStatus.setIsFilterPanelOpen(false);
    if (textChanged)
        handleSearchTextChange(searchText_);
    if (filtersChanged)
        scheduleFilterSearch(searchFilters_);
}

bool SearchPipeline::isSearchActive() const
{
    return !searchText_.isEmpty() || searchFilters_.mode == SearchFilters::Mode::Folder
        || ResultFiltering::narrows(searchFilters_);
}

bool SearchPipeline::isSearchPending() const
{
    return isSearching_ || searchFilters_ != appliedSearchFilters_ || searchText_ != currentSearchQuery_;
}

bool SearchPipeline::isEmpty() const
{
    return searchText_.isEmpty() && filtersEmpty(searchFilters_);
}

// ---- Runs ---------------------------------------------------------------------------------------

void SearchPipeline::handleSearchTextChange(const QString &newText)
{
    const QString old = std::exchange(lastSearchText, newText);
    if (newText.isEmpty() && !old.isEmpty())
        emit searchTextCleared();
    if (holdsLoneSeed(searchFilters_) && trimmedQuery(newText).isEmpty())
        setSearchFilters(withoutSeed(searchFilters_));
    performSearch(newText);
}

void SearchPipeline::scheduleFilterSearch(const SearchFilters &newFilters)
{
    SharedSearchState::filters = newFilters;
    if (holdsLoneSeed(newFilters) && trimmedQuery(searchText_).isEmpty()) {
        setSearchFilters(withoutSeed(newFilters));
        return;
    }
    debouncedFilters_ = newFilters;
    debounceDue_ = Clock::now() + std::chrono::milliseconds(filterDebounceMs);
    filterDebounceTimer_.start();
}

void SearchPipeline::applyFiltersAndSearch(const SearchFilters &filters)
{
    applyFiltersAndSearch(filters, Clock::now());
}

void SearchPipeline::applyFiltersAndSearch(const SearchFilters &filters, Clock::time_point from)
{
    const SearchFilters old = std::exchange(appliedSearchFilters_, filters);
    if (filters == old)
        return;
    if (withoutSeed(filters) == withoutSeed(old) && !allSearchResults_.isEmpty()
        && (!filtersEmpty(filters) || !searchText_.isEmpty())) {
        emit resultsPublished();
        emit changed();
        return;
    }
    isSearching_ = true;
    currentSearchQuery_.clear();
    allSearchResults_.clear();
    performSearch(searchText_, true, from);
    emit changed();
}

void SearchPipeline::performSearch(const QString &query)
{
    performSearch(query, true, Clock::now());
}

void SearchPipeline::performSearch(const QString &query, bool useHeldResults, Clock::time_point from)
{
    searchTimer_.stop();
    cancelSearchTask();
    ++searchGeneration_;
    if (query.isEmpty() && filtersEmpty(searchFilters_)) {
        isSearching_ = false;
        allSearchResults_.clear();
        currentSearchQuery_.clear();
        emit resultsPublished();
        return;
    }
    if (useHeldResults && query == currentSearchQuery_ && !allSearchResults_.isEmpty()) {
        emit resultsPublished();
        isSearching_ = false;
        return;
    }
    isSearching_ = true;
    searchTimerQuery_ = query;
    searchDue_ = from + std::chrono::milliseconds(searchDelayMs);
    searchTimer_.start(leadInterval(searchDue_));
}

void SearchPipeline::cancelSearchTask()
{
    if (searchTask_) {
        searchTask_->stop.request_stop();
        searchTask_.reset();
    }
}

QList<QUuid> SearchPipeline::searchScope() const
{
    QList<QUuid> ids;
    for (const BookmarkGroup &collection : services_.settings.bookmarks())
        ids.append(collection.id);
    const std::optional<QUuid> selected = services_.settings.groupID(services_.settings.selectedGroup());
    if (!selected)
        return ids;
    if (const qsizetype at = ids.indexOf(*selected); at > 0) {
        ids.remove(at);
        ids.prepend(*selected);
    }
    return ids;
}

void SearchPipeline::startSearchTask(const QString &query)
{
    startSearchTask(query, std::nullopt);
}

void SearchPipeline::startSearchTask(const QString &query, std::optional<Clock::time_point> due)
{
    cancelSearchTask();
    auto run = std::make_shared<SearchRun>();
    run->generation = ++searchGeneration_;
    searchTask_ = run;
    isSearching_ = true;
    if (!services_.index) {
        publishFinal(run, {}, query);
        return;
    }

    auto inputs = std::make_shared<SearchInputs>(SearchInputs{
        query, searchFilters_, metadataSnapshot(services_.overrides, services_.tags), searchScope(),
        ListingOptions::from(services_.settings), services_.index, folderTempos_});
    QThreadPool::globalInstance()->start(handOver([run, inputs, mailbox = mailbox_, due] {
        if (due)
            std::this_thread::sleep_until(*due);
        const std::stop_token stop = run->stop.get_token();
        const QString trimmed = trimmedQuery(inputs->query);
        QHash<QUuid, SearchResultRows> accumulator;
        for (qsizetype i = 0; i < inputs->scope.size(); ++i) {
            if (stop.stop_requested())
                return;
            const QUuid &id = inputs->scope.at(i);
            SearchResultRows rows = collectionRows(*inputs, id, trimmed, stop);
            if (stop.stop_requested())
                return;
            accumulator.insert(id, rows);
            if (i == 0) {
                mailbox->post([run, id, rows = std::move(rows)](SearchPipeline &pipeline) mutable {
                    pipeline.publishEarly(run, id, std::move(rows));
                });
            }
        }
        if (stop.stop_requested())
            return;
        mailbox->post([run, accumulator = std::move(accumulator), query = inputs->query](SearchPipeline &pipeline) mutable {
            pipeline.publishFinal(run, std::move(accumulator), query);
        });
    }));
}

bool SearchPipeline::isCurrent(const SearchRun &run) const
{
    return !run.stop.stop_requested() && run.generation == searchGeneration_;
}

void SearchPipeline::publishEarly(const std::shared_ptr<SearchRun> &run, const QUuid &id, SearchResultRows rows)
{
    if (!isCurrent(*run))
        return;
    allSearchResults_.insert(id, std::move(rows));
    emit resultsPublished();
    emit changed();
}

void SearchPipeline::publishFinal(const std::shared_ptr<SearchRun> &run, QHash<QUuid, SearchResultRows> results,
                                  const QString &query)
{
    if (!isCurrent(*run))
        return;
    allSearchResults_ = std::move(results);
    currentSearchQuery_ = query;
    emit resultsPublished();
    if (searchTask_ == run)
        searchTask_.reset();
    isSearching_ = false;
    emit changed();
}

void SearchPipeline::handleAppear()
{
    if (searchFilters_ != appliedSearchFilters_)
        applyFiltersAndSearch(searchFilters_);
    if (std::exchange(searchInterrupted_, false) && !searchTimer_.isActive())
        performSearch(searchText_, false, Clock::now());
}

void SearchPipeline::handleDisappear()
{
    // A search that has not published yet is run again when the screen comes back, so that
    // "Searching..." never stays on with nothing running.
    if (searchTimer_.isActive() || searchTask_)
        searchInterrupted_ = true;
    searchTimer_.stop();
    filterDebounceTimer_.stop();
    cancelSearchTask();
    isSearching_ = false;
}

// ---- Published results --------------------------------------------------------------------------

std::optional<SearchResultRows> SearchPipeline::resultsOfCollection(const std::optional<QUuid> &collectionId) const
{
    if (!collectionId)
        return std::nullopt;
    const auto entry = allSearchResults_.constFind(*collectionId);
    if (entry == allSearchResults_.cend())
        return std::nullopt;
    return *entry;
}

void SearchPipeline::clearResults()
{
    allSearchResults_.clear();
}

void SearchPipeline::removePaths(const QSet<QString> &removed)
{
    for (auto entry = allSearchResults_.begin(); entry != allSearchResults_.end(); ++entry)
        *entry = entry->excludingPaths(removed);
}

void SearchPipeline::rerunAfterReindex()
{
    if (searchText_.isEmpty())
        return;
    currentSearchQuery_.clear();
    performSearch(searchText_);
}
