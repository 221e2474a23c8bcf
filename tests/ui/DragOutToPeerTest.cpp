#include "TempDir.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// Files dragged out of a window on a real X server (a private Xvfb) and dropped into a window of
// another application written with another toolkit (GTK 3): the target asks for the files only
// after the drop has ended the drag in the source, which must still have them then. The pointer
// is moved with xdotool; the test is skipped where Xvfb, xdotool or the GTK 3 bindings for
// Python are missing.

namespace {

// A process of the test whose standard output is read line by line; ended with the test.
class Peer {
public:
    Peer(const QString &program, const QStringList &arguments,
         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
        });
        process_.start(program, arguments);
    }
    ~Peer()
    {
        // Asked first, so that the X server takes its socket away.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    const QStringList &lines() const { return lines_; }
    qsizetype count(const QString &prefix) const
    {
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const QString &line) { return line.startsWith(prefix); });
    }
    QStringList linesAfter(qsizetype from, const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : lines_.mid(from))
            if (line.startsWith(prefix))
                found.append(line.mid(prefix.size()));
        return found;
    }
    // True once the process has written the line; false when it ended or the time ran out first.
    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        waitUntil([&] { return lines_.contains(line) || process_.state() == QProcess::NotRunning; }, timeoutMs);
        return lines_.contains(line);
    }
    bool exitedWith(int code) const { return process_.state() == QProcess::NotRunning && process_.exitCode() == code; }

private:
    QProcess process_;
    QStringList lines_;
};

QString python()
{
    // The system's interpreter carries the distribution's GTK bindings; another one on the PATH
    // may not.
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                              : QStandardPaths::findExecutable("python3");
}

// The source window covers (0, 0)-(200, 200) of the screen, the drop target (300, 0)-(500, 200).
constexpr int targetX = 300;

} // namespace

TEST(DragOutToPeer, FilesDroppedIntoAnotherApplicationArriveThere)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || xdotool.isEmpty() || python().isEmpty())
        GTEST_SKIP() << "needs Xvfb, xdotool and python3";

    // The server takes the first free display and names it.
    Peer server(xvfb, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(waitUntil([&] { return !server.lines().isEmpty(); }, 10000)) << "Xvfb did not start";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + server.lines().first());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("GDK_BACKEND", "x11");
    env.remove("WAYLAND_DISPLAY");

    const auto pointer = [&](const QStringList &arguments) {
        QProcess xdo;
        xdo.setProcessEnvironment(env);
        xdo.start(xdotool, arguments);
        ASSERT_TRUE(xdo.waitForFinished(5000));
        ASSERT_EQ(xdo.exitCode(), 0) << arguments.join(' ').toStdString();
    };
    // Moves the pointer to (x, y) and on by a pixel to and fro until the condition holds.
    const auto nudgeUntil = [&](int x, int y, const std::function<bool()> &condition) {
        for (int i = 0; i < 50; ++i) {
            pointer({"mousemove", QString::number(x + i % 2), QString::number(y)});
            if (waitUntil(condition, 100))
                return true;
        }
        return false;
    };

    Peer target(python(), {QStringLiteral(DROP_TARGET_SCRIPT), QString::number(targetX), "0"}, env);
    if (!target.waitForLine("ready") && target.exitedWith(77))
        GTEST_SKIP() << "needs the GTK 3 bindings for Python (python3-gi, gir1.2-gtk-3.0)";
    ASSERT_TRUE(target.lines().contains("ready"));

    TempDir dir;
    const QStringList files{dir.writeFile("Loop 1.wav"), dir.writeFile("Kick #2.wav")};
    QStringList expected;
    for (const QString &file : files)
        expected.append(QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()));
    Peer source(QStringLiteral(DRAG_OUT_SOURCE_EXE), files, env);
    ASSERT_TRUE(source.waitForLine("ready"));

    // A second drag frees the first one and delivers as well.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const qsizetype drags = source.count("dragging");
        const qsizetype motions = target.count("motion");
        const qsizetype seen = target.lines().size();
        pointer({"mousemove", "100", "100", "mousedown", "1"});
        ASSERT_TRUE(nudgeUntil(120, 100, [&] { return source.count("dragging") > drags; }));
        // The second position report over the target goes out only after the source has had the
        // target's answer to the first: by then the source knows the target takes the drop.
        ASSERT_TRUE(nudgeUntil(targetX + 100, 100, [&] { return target.count("motion") >= motions + 2; }));
        pointer({"mouseup", "1"});

        ASSERT_TRUE(waitUntil([&] { return target.linesAfter(seen, "uri ").size() >= expected.size(); }, 10000))
            << "the target received " << target.linesAfter(seen, "uri ").join(' ').toStdString();
        EXPECT_EQ(target.linesAfter(seen, "uri "), expected);
        // Copies or links, never a move of the user's files.
        EXPECT_EQ(target.linesAfter(seen, "motion ").value(0), "copy link");
        ASSERT_TRUE(waitUntil([&] { return source.count("ended") > round; }));
    }
}
