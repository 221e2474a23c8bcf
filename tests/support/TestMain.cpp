#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/FileThreads.h"

#include <gtest/gtest.h>

// Tests run inside an application object so that widgets, timers and queued calls work. Each
// test process gets fresh XDG folders of its own, and the offscreen platform unless the runner
// chose one.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    QDir().mkpath(config);
    QDir().mkpath(data);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Most tests play a share that stops by jobs that wait in a lane of a real disk, which a look
    // at the disk itself would find answering; the tests' file-system servers turn it on.
    FileThreads::setProbingForTesting(false);

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
