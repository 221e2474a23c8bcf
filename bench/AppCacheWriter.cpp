// Writes what the application finds at start-up on a machine with a big library, into the XDG
// folders of the environment: settings with one collection whose root is a generated library
// (GeneratedLibrary.h) of the given number of files, and that library's index cache, written
// just now. scripts/bench then launches the application over them and reads its resident memory.
//   plim_bench_app_cache FILES
#include "GeneratedLibrary.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype files = argc > 1 ? QByteArray(argv[1]).toLongLong() : 0;
    QTextStream err(stderr);
    if (files <= 0) {
        err << "usage: plim_bench_app_cache FILES\n";
        return 2;
    }
    const QString root = GeneratedLibrary::ensure(GeneratedLibrary::defaultBase(), files, GeneratedLibrary::Content::Mixed);
    if (root.isEmpty()) {
        err << "could not write the library\n";
        return 1;
    }
    Defaults &defaults = Defaults::standard();
    UserSettings settings(defaults);
    if (!settings.addRoot(root, 0) || !settings.groupID(0)) {
        err << "could not add the library to the settings\n";
        return 1;
    }
    if (!defaults.flush()) {
        err << "could not write the settings\n";
        return 1;
    }
    CacheIndexStore store;
    store.buildIndex({{*settings.groupID(0), {QUrl::fromLocalFile(root)}, {}}});
    store.saveCache(QDateTime::currentDateTimeUtc());
    QTextStream(stdout) << root << '\n';
    return 0;
}
