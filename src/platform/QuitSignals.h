#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal, Ctrl+C) end the
// application the way its Quit command does, so that what is still to be saved is saved. The
// handler only writes the signal's number into a pipe, and arms the quit's watchdog
// (QuitDeadline::arm), which ends the process some seconds later if the quit has not; the pipe is
// read on the main thread, which emits quitRequested. A second signal of the same kind while the quit runs ends the process at
// once, as if no handler were installed; a signal the process was started to ignore stays
// ignored. Main thread only; one object at a time, and the previous
// handlers are back once it is destroyed.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // Whether the handlers are in place.
    bool installed() const { return notifier_ != nullptr; }

signals:
    void quitRequested(int signal);

private:
    void readSignals();

    QSocketNotifier *notifier_ = nullptr;
};
