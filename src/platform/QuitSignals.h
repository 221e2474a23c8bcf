#pragma once

#include <QObject>

#include <thread>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal, Ctrl+C) end the
// application the way its Quit command does, so that what is still to be saved is saved. They
// are taken by a thread of this object's own, which touches no file: the kernel hands a signal to
// any thread that does not block it, and one that waits on a share that stopped answering (a
// FUSE or hard NFS wait, which a signal does not end) would hold it for good, handler unrun. So
// main() calls blockInAllThreads() before any thread starts, every thread inherits the block, and
// only this object's thread takes the signals. It arms the quit's watchdog (QuitDeadline::arm)
// at once, which ends the process some seconds later if the quit has not, and hands the signal
// to the main thread, which emits quitRequested. A thread that does not block them (one started
// before the object, where main() did not block them) has them handled by a signal handler that
// does the same. A second quit signal while the quit runs, of the same kind or another, ends the
// process at once, as if nothing took it; a signal the process was started to ignore stays
// ignored. Main thread only; one object at a time, and the previous handling is back once it is
// destroyed.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // Blocks the three signals in the calling thread, and so in every thread it starts later.
    // First thing in main(). A program started through QProcess (QDesktopServices opens the
    // desktop's programs so) does not inherit the block: QProcess clears the mask in the child.
    static void blockInAllThreads();

    // Whether the signals are taken.
    bool installed() const { return notifier_ != nullptr; }

signals:
    void quitRequested(int signal);

private:
    void readSignals();

    QSocketNotifier *notifier_ = nullptr;
    std::thread taker_;
};
