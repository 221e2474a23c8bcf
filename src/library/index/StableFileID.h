#pragma once

#include <QStringView>
#include <QUuid>

// The id of a path for this run: bytes 0-7 the path's hash under the process's random hash
// seed (most significant byte first), bytes 8-15 the first eight UTF-8 bytes of the path, each
// missing byte i replaced by 8 + i. Equal paths give equal ids within one run only.
QUuid stableFileID(QStringView path);
