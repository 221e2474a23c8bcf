#pragma once

#include <QStringList>
#include <QtGlobal>

#include <mutex>

// The console lines (the messages of the application's logging categories) logged from any
// thread while this object lives; they do not reach the terminal meanwhile. One at a time.
class CapturedConsole {
public:
    CapturedConsole()
    {
        {
            std::lock_guard lock(mutex());
            captured().clear();
        }
        previous_ = qInstallMessageHandler(&CapturedConsole::record);
    }
    ~CapturedConsole() { restore(); }
    CapturedConsole(const CapturedConsole &) = delete;
    CapturedConsole &operator=(const CapturedConsole &) = delete;

    // The lines logged so far; ends the capture.
    QStringList lines()
    {
        restore();
        std::lock_guard lock(mutex());
        return std::exchange(captured(), {});
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard lock(mutex());
        captured().append(message.split(u'\n', Qt::SkipEmptyParts));
    }
    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static QStringList &captured()
    {
        static QStringList shared;
        return shared;
    }
    void restore()
    {
        if (!restored_)
            qInstallMessageHandler(previous_);
        restored_ = true;
    }

    QtMessageHandler previous_ = nullptr;
    bool restored_ = false;
};
