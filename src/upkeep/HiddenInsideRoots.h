#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class HiddenFileManager;

// Whether a hidden path equals or lies inside one of the given roots (those of the shown
// collection): the toolbar's "H" turns orange then. With hundreds of thousands of hidden paths
// the answer takes a scan of a few hundred milliseconds, so it is kept up to date on a thread of
// its own: each change of the hidden paths or of the roots starts a scan over a shared copy of
// them, a scan made stale by a later change is cut short, and answerChanged tells the newest
// answer. Until then answer() is the one before. Main thread only; the destructor cuts the scan
// short and waits for it.
class HiddenInsideRoots : public QObject {
    Q_OBJECT
public:
    explicit HiddenInsideRoots(HiddenFileManager &hidden, QObject *parent = nullptr);
    ~HiddenInsideRoots() override;

    // A root given with or without its trailing '/'.
    void setRoots(const QStringList &roots);
    bool answer() const { return answer_; }
    // The answer matches the hidden paths and roots of now: no scan runs or waits.
    bool isCurrent() const { return !scanning_ && scannedGeneration_ == generation_; }

    // The scan itself, on any thread: nothing when `cancelled` became true meanwhile.
    static std::optional<bool> scan(const QSet<QString> &paths, const QStringList &roots,
                                    const std::atomic<bool> *cancelled = nullptr);

signals:
    void answerChanged();

private:
    void inputsChanged();
    void startScan();
    void scanned(quint64 generation, bool answer);
    void setAnswer(bool answer);

    HiddenFileManager &hidden_;
    QStringList roots_;
    bool answer_ = false;
    // Counts changes of the inputs; the answer is that of scannedGeneration_.
    quint64 generation_ = 0;
    quint64 scannedGeneration_ = 0;
    bool scanning_ = false;
    std::shared_ptr<std::atomic<bool>> cancelRunning_;
    QThreadPool worker_;
};
