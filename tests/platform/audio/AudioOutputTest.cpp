#include "platform/audio/AudioOutput.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Points the process's standard error at a file for the life of the object.
class CapturedStderr {
public:
    explicit CapturedStderr(const QString &path)
        : path_(path)
    {
        ::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CapturedStderr() { restore(); }
    QString text()
    {
        restore();
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};

} // namespace

// Another thread's lines on standard error all arrive while the output starts, and the sound
// servers' own probing diagnostics do not.
TEST(AudioOutput, StartingKeepsOtherThreadsLinesAndDropsTheProbesOwn)
{
    TempDir dir;
    CapturedStderr captured(dir.path() + QStringLiteral("/stderr.txt"));
    std::atomic<bool> started{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        // Lines go on until the output has started, and a few after.
        for (int afterStart = 0; afterStart < 20; ++written) {
            const std::string line = "line " + std::to_string(written.load()) + "\n";
            if (::write(STDERR_FILENO, line.data(), line.size()) < 0)
                break;
            if (started)
                ++afterStart;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    {
        AudioOutput output(AudioOutput::Backend::PortAudio);
        started = true;
        writer.join();
    }
    const QString text = captured.text();
    for (int i = 0; i < written; ++i)
        ASSERT_TRUE(text.contains(QStringLiteral("line %1\n").arg(i))) << "line " << i << " of " << written.load() << " lost";
    EXPECT_FALSE(text.contains(QStringLiteral("jack server"), Qt::CaseInsensitive));
    EXPECT_FALSE(text.contains(QStringLiteral("Cannot connect to server")));
}
