#pragma once

#include "TempDir.h"

#include <QProcess>
#include <QString>

// A start of the application itself on private folders, offscreen. runtime is where the lock
// and the socket of the running instance live.
struct AppStart {
    QProcess process;

    // channels: where its standard error goes (the test's own by default).
    AppStart(const QString &runtime, const QString &home, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CACHE_HOME", home + "/cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(channels);
        process.start(QStringLiteral(PLIM_BROWSER_EXE), {});
    }
    ~AppStart()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Runs this thread's events (a running instance in the test answers meanwhile) until the
    // process has ended.
    bool ended() { return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000); }
};

// Where a start on the home keeps its settings, and their lock.
inline QString settingsOf(const QString &home)
{
    return home + "/config/PLIM Browser";
}
