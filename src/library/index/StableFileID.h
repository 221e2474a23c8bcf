#pragma once

#include <QStringView>
#include <QUuid>

// The id of a path for this run: bytes 0-7 the XXH3 hash of all of the path's UTF-16 code
// units under the process's random hash seed (most significant byte first), bytes 8-15 the
// first eight UTF-8 bytes of the path, each missing byte i replaced by 8 + i. Equal paths give
// equal ids within one run only; any thread may call it.
QUuid stableFileID(QStringView path);
