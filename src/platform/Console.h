#pragma once

#include <QString>

// The application's console: failures inside the system are printed here, one line each,
// and the work carries on.
namespace Console {
void print(const QString &line);
}
