/*
 * Makes folders and files below a temporary directory, and polls a condition while the calling
 * thread's events keep running.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

TempDir::TempDir() = default;

QString TempDir::makeDir(const QString &relative) const
{
    const QString path = dir_.filePath(relative);
    QDir().mkpath(path);
    return path;
}

QString TempDir::writeFile(const QString &relative, const QByteArray &contents) const
{
    const QString path = dir_.filePath(relative);
    // QFile creates no parent folders: without them the open fails and nothing is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
    return path;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one already true succeeds even with timeoutMs
    // 0.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
