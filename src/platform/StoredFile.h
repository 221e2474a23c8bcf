#pragma once

#include <QString>

// Whether a file is one whose open and read end: a regular file kept on a disk. A FIFO, a socket
// or a device may hold an open or a read until something writes to it, which may never come, and
// a file that a kernel file system makes up as it is read (/proc/kmsg) may wait for its next line
// forever. Looks at the file's status, links followed, without opening it. Any thread.
namespace StoredFile {

// True when the path names such a file; otherwise false, with the reason (naming the path) in
// *error.
bool check(const QString &path, QString *error);

} // namespace StoredFile
