#pragma once

#include <QApplication>

// The benchmarks' one application object: a widgets application, so that every benchmark of the
// binary can draw, whichever runs first. Never destroyed: a widgets application torn down among
// the exit handlers crashes in Qt's own teardown.
inline bool ensureWidgetsApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "plim_bench";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}
