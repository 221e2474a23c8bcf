#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Writing a user's file so that a failure never costs what was there. The bytes go to a new
// file beside the target, written unbuffered with every write checked; the new file is synced
// to the disk and its size checked against what was written, and only then does it replace the
// target. On any failure the new file is removed and the target stays as it was.
// Thread rules: any thread; a SafeFile::Writer belongs to the thread that uses it.
namespace SafeFile {

struct Error {
    int code = 0;    // the errno of the step that failed
    QString message; // what failed and why, with the file's path

    bool diskFull() const;
    bool readOnly() const;
};

// Replaces the file at `path` with `bytes`; nothing when that worked. With `records`, the write
// is remembered there while it runs (Writer::rememberIn).
std::optional<Error> write(const QString &path, const QByteArray &bytes, const QString &records = {});

// For writers that stream: a write-only, unbuffered device. open() creates the new file;
// write() fails (-1) once anything failed; commit() syncs, checks and puts the file in place.
// A writer destroyed without a successful commit() removes its new file.
class Writer : public QIODevice {
public:
    explicit Writer(QString path);
    ~Writer() override;

    // For a target in a folder that no clean-up at start looks at (an export into a folder of
    // the user's): from open() until the new file is put in place or removed, a record in the
    // folder `records` names the target, so that the new file of a process killed meanwhile is
    // removed at the next start (removeRememberedLeftovers). Before open().
    void rememberIn(QString records);

    bool open();
    // Nothing when the file is in place.
    std::optional<Error> commit();
    void discard();
    const std::optional<Error> &error() const { return error_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    friend bool aWriteIsStalled(const void *owner, std::chrono::milliseconds patience);
    using QIODevice::open;
    bool fail(const QString &step, int code);

    // The write has taken one more step (aWriteIsStalled).
    void stepped();
    // The write is no longer under way (aWriteIsStalled) nor counts as in progress (holdWrites).
    void endWrite();
    // The record of rememberIn goes: the new file is in place or gone.
    void forget();

    QString path_;
    QString tempPath_;
    QString records_;
    QString record_;
    bool counted_ = false; // counted as a write in progress
    bool listed_ = false;  // listed as under way
    std::atomic<qint64> lastStep_ = 0; // when the last step was taken, in nanoseconds of the steady clock
    const void *owner_ = nullptr;       // whose write it is (WritesOf)
    int fd_ = -1;
    qint64 written_ = 0;
    std::optional<Error> error_;
};

// Waits until no write is in progress (a Writer whose new file is open, until its commit() or
// discard()), or until `patience` has passed, and from then on keeps every write from starting or
// going on past its open: those wait for good. For the end of the process (QuitDeadline), so that
// a file being written ends whole. A write that waits on a share that stopped answering may never
// end: it is waited for only that long, and the file it was to replace stays as it was (its new
// file is left for the next start's clean-up). A write whose open has not returned yet has no
// file to finish and is not waited for. False when a write still runs. Any thread that writes none.
bool holdWrites(std::chrono::milliseconds patience);

// Removes the new files that writes into the folder left behind when the process was killed
// before they were put in place: regular files named "<target>.tmp-<pid>-<letters and digits>"
// (or "<target>.tmp-<letters and digits>", without the process) last changed before
// `unchangedSince` whose process no longer runs, so that no write running now, in this process
// or another one on this machine, loses its file. A process the kernel keeps only for a thread in
// a wait (on a share that stopped answering), ended or being killed, runs no more: its files go
// too (SingleInstance::neverAnswers). The folder itself is not descended into. Reads
// the disk, so never on the window's thread. Failures are said on the console.
void removeLeftovers(const QString &folder, const QDateTime &unchangedSince);

// Removes what the remembered writes (Writer::rememberIn) of processes that no longer run left:
// for each record in `records`, the new files beside its target named after that process (as
// removeLeftovers would remove them) last changed before `unchangedSince`, then the record; and
// the leftovers of the records' own writes. The targets' folders may be on a share that does not
// answer: on a thread that may wait for good (FileThreads). Failures are said on the console.
void removeRememberedLeftovers(const QString &records, const QDateTime &unchangedSince);

// While it lives, the writes the calling thread starts (each Writer made, SafeFile::write) are
// `owner`'s, for aWriteIsStalled: a worker's jobs name the worker, so that it looks at its own
// writes and not at every write of the process. The thread's earlier owner comes back after it.
class WritesOf {
public:
    explicit WritesOf(const void *owner);
    ~WritesOf();
    WritesOf(const WritesOf &) = delete;
    WritesOf &operator=(const WritesOf &) = delete;

private:
    const void *previous_;
};

// Whether a write of `owner` under way (a Writer from its construction to its end) has taken no
// step for `patience`: its target looked up, its new file made, bytes written, the file synced and
// put in place. Such a write waits on a file that does not answer (a network share that stopped),
// or on a disk that struggles. Another owner's write is not looked at: a write that stalls while
// the process computes what it writes next (a big file encoded as it is written) says nothing of
// this owner's. Any thread.
bool aWriteIsStalled(const void *owner, std::chrono::milliseconds patience);

// The steps a write goes through, for tests that make one of them fail.
enum class Step { Create, Write, Sync, Rename };
// Called before each step with the target path; a non-zero errno makes the step fail with it.
// Pass nothing to end the injection. Tests only.
void setFaultForTesting(std::function<int(Step, const QString &path)> fault);
// Ends the injection when it goes out of scope, so that a failed test leaves none behind.
struct FaultResetForTesting {
    ~FaultResetForTesting() { setFaultForTesting({}); }
};

} // namespace SafeFile
