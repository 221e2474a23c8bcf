#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// A private folder for one test, removed afterwards.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }
    // Makes the folder (and parents) below this one; returns its path.
    QString makeDir(const QString &relative) const;
    // Writes a file below this one; returns its path.
    QString writeFile(const QString &relative, const QByteArray &contents = {}) const;

private:
    QTemporaryDir dir_;
};

// Runs the event loop until the condition holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);
