#include "upkeep/HiddenInsideRoots.h"

#include "platform/ThreadHandOver.h"
#include "upkeep/HiddenFileManager.h"

#include <QMetaObject>

namespace {

// How many paths a scan compares between two looks at whether it is still wanted.
constexpr int kPathsBetweenChecks = 4096;

} // namespace

HiddenInsideRoots::HiddenInsideRoots(HiddenFileManager &hidden, QObject *parent)
    : QObject(parent)
    , hidden_(hidden)
{
    worker_.setMaxThreadCount(1);
    connect(&hidden_, &HiddenFileManager::hiddenPathsChanged, this, &HiddenInsideRoots::inputsChanged);
}

HiddenInsideRoots::~HiddenInsideRoots()
{
    if (cancelRunning_)
        cancelRunning_->store(true);
    worker_.waitForDone();
    handOverAcquire(&worker_);
}

void HiddenInsideRoots::setRoots(const QStringList &roots)
{
    if (roots == roots_)
        return;
    roots_ = roots;
    inputsChanged();
}

std::optional<bool> HiddenInsideRoots::scan(const QSet<QString> &paths, const QStringList &roots,
                                            const std::atomic<bool> *cancelled)
{
    QStringList prefixes;
    prefixes.reserve(roots.size());
    for (const QString &root : roots)
        prefixes.append(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
    int untilCheck = kPathsBetweenChecks;
    for (const QString &path : paths) {
        if (--untilCheck == 0) {
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                return std::nullopt;
            untilCheck = kPathsBetweenChecks;
        }
        for (const QString &prefix : std::as_const(prefixes)) {
            // The root itself: its prefix without the '/'.
            if (path.startsWith(prefix) || (path.size() == prefix.size() - 1 && prefix.startsWith(path)))
                return true;
        }
    }
    return false;
}

void HiddenInsideRoots::inputsChanged()
{
    ++generation_;
    if (cancelRunning_)
        cancelRunning_->store(true);
    // Nothing to scan: the answer is known at once.
    if (hidden_.hiddenPaths().isEmpty() || roots_.isEmpty()) {
        scannedGeneration_ = generation_;
        setAnswer(false);
        return;
    }
    // A scan running now is cut short; its end starts the next one.
    if (!scanning_)
        startScan();
}

void HiddenInsideRoots::startScan()
{
    scanning_ = true;
    cancelRunning_ = std::make_shared<std::atomic<bool>>(false);
    // The copy of the set shares its data: taking it costs nothing here, and the last holder frees it.
    worker_.start(handOver(
        [this, paths = hidden_.hiddenPaths(), roots = roots_, generation = generation_, cancelled = cancelRunning_] {
            const std::optional<bool> answer = scan(paths, roots, cancelled.get());
            QMetaObject::invokeMethod(
                this, handOver([this, generation, answer] { scanned(generation, answer.value_or(false)); }),
                Qt::QueuedConnection);
        },
        &worker_));
}

void HiddenInsideRoots::scanned(quint64 generation, bool answer)
{
    scanning_ = false;
    cancelRunning_.reset();
    if (generation == generation_) {
        scannedGeneration_ = generation;
        setAnswer(answer);
        return;
    }
    // The inputs changed meanwhile, and no shortcut answered for them.
    if (scannedGeneration_ != generation_)
        startScan();
}

void HiddenInsideRoots::setAnswer(bool answer)
{
    if (answer == answer_)
        return;
    answer_ = answer;
    emit answerChanged();
}
