#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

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

// Replaces the file at `path` with `bytes`; nothing when that worked.
std::optional<Error> write(const QString &path, const QByteArray &bytes);

// For writers that stream: a write-only, unbuffered device. open() creates the new file;
// write() fails (-1) once anything failed; commit() syncs, checks and puts the file in place.
// A writer destroyed without a successful commit() removes its new file.
class Writer : public QIODevice {
public:
    explicit Writer(QString path);
    ~Writer() override;

    bool open();
    // Nothing when the file is in place.
    std::optional<Error> commit();
    void discard();
    const std::optional<Error> &error() const { return error_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    using QIODevice::open;
    bool fail(const QString &step, int code);

    // The write no longer counts as in progress (holdWrites).
    void endWrite();

    QString path_;
    QString tempPath_;
    bool counted_ = false; // counted as a write in progress
    int fd_ = -1;
    qint64 written_ = 0;
    std::optional<Error> error_;
};

// Waits until no write is in progress (a Writer between its open() and its commit() or
// discard()), and from then on keeps every write from starting: it waits for good. For the end
// of the process (QuitDeadline), so that no file is cut short by it. Any thread that writes none.
void holdWrites();

// Removes the new files that writes into the folder left behind when the process was killed
// before they were put in place: regular files named "<target>.tmp-<pid>-<letters and digits>"
// (or "<target>.tmp-<letters and digits>", without the process) last changed before
// `unchangedSince` whose process no longer runs, so that no write running now, in this process
// or another one on this machine, loses its file. The folder itself is not descended into. Reads
// the disk, so never on the window's thread. Failures are said on the console.
void removeLeftovers(const QString &folder, const QDateTime &unchangedSince);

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
