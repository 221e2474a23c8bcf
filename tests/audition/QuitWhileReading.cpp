// Not a test: a process whose preview and waveform wait for files that never answer when it is
// told to quit (SIGTERM), and whose end follows the application's: the quit, the deadline, the
// teardown with a write after the preview's wait, the end. AudioQuitTest runs it. Arguments: its
// folder (for its defaults), the preview's file and the waveform's. It says "started" on standard
// output once both are asked for.

#include "audition/AudioPlayerManager.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "platform/AppPaths.h"
#include "platform/Defaults.h"
#include "platform/QuitDeadline.h"
#include "platform/QuitSignals.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/MediaClock.h"
#include "platform/audio/WaveformRenderer.h"
#include "settings/UserSettings.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    Defaults defaults(args[1] + QStringLiteral("/defaults.plist"));
    UserSettings settings(defaults);
    AudioOutput output(AudioOutput::Backend::Manual);
    ManualClock clock;
    MIDISamplePlayer::Audition audition(output, clock, NoteScheduler::Mode::Manual,
                                        AppPaths::resourcesDir() + QStringLiteral("/SoundFonts"));
    int status = 0;
    {
        AudioPlayerManager manager(settings, output, audition);
        manager.play(FileNode{QUuid::createUuid(), args[2], std::nullopt, args[2]});
        WaveformRenderer::renderAsync({args[3], QSize(100, 20), 1.0}, {}, &app, [](const QImage &, const QString &) {});
        std::puts("started");
        std::fflush(stdout);
        status = QGuiApplication::exec();
        QuitDeadline::start();
    }
    defaults.set(QStringLiteral("writtenAfterThePreview"), true);
    QuitDeadline::finish(status);
    return status;
}
