#pragma once

#include "CapturedConsole.h"
#include "TempDir.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A small sample library on disk, made by the tests:
//
//   Samples/Kick 120.wav            Samples/Drums/Snare.wav
//   Samples/Loop.WAV                Samples/Drums/Kicks 808/Boom.mid
//   Samples/._Hidden.wav            Samples/Empty/
//   Samples/notes.txt               Samples/Folder.wav/
//   Samples/link.wav -> Drums/Snare.wav
//   Samples/broken.wav -> missing.wav
//   Samples/loop -> .  (leads back to Samples)
//   Samples/pipe.wav (a named pipe)
//   Samples/Bad<0xFF>.wav (a name that is not UTF-8)
struct IndexFixture {
    TempDir dir;
    QString root;

    IndexFixture()
    {
        root = dir.makeDir(QStringLiteral("Samples"));
        for (const char *file : {"Kick 120.wav", "Loop.WAV", "._Hidden.wav", "notes.txt", "Drums/Snare.wav",
                                 "Drums/Kicks 808/Boom.mid"})
            dir.writeFile(QStringLiteral("Samples/") + QString::fromUtf8(file), QByteArray("not really audio"));
        dir.makeDir(QStringLiteral("Samples/Empty"));
        dir.makeDir(QStringLiteral("Samples/Folder.wav"));
        link("Drums/Snare.wav", "link.wav");
        link("missing.wav", "broken.wav");
        link(".", "loop");
        ::mkfifo(native("pipe.wav").c_str(), 0600);
        const int bad = ::open(native("Bad\xff.wav").c_str(), O_CREAT | O_WRONLY, 0600);
        if (bad >= 0)
            ::close(bad);
    }

    // The name that is not UTF-8 cannot be removed through Qt.
    ~IndexFixture() { ::unlink(native("Bad\xff.wav").c_str()); }

    QString path(const char *relative) const { return root + u'/' + QString::fromUtf8(relative); }

private:
    std::string native(const char *name) const { return (QFile::encodeName(root) + '/' + name).toStdString(); }
    void link(const char *target, const char *name) const { (void)::symlink(target, native(name).c_str()); }
};

