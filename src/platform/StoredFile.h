#pragma once

#include <QString>

#include <functional>
#include <utility>

class VirtualDevices;

// Whether a file is one whose open and read end: a regular file kept on a disk. A FIFO, a socket
// or a device may hold an open or a read until something writes to it, which may never come, and
// a file that a kernel file system makes up as it is read (/proc/kmsg) may wait for its next line
// forever. Any thread; the opens wait as long as the file's disk or share does, so never on the
// window's thread.
namespace StoredFile {

// An open file descriptor, closed with this object.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor();
    Descriptor(Descriptor &&other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Opens the file at the path for reading when it is such a file (links followed). The file the
// path names is found without being opened, its status looked at through what was found, and
// then that same file opened through the process's links to its open files (/proc/self/fd),
// whatever the path names by then: nothing but a file that passed is ever opened (a FIFO put at
// the path meanwhile is not, nor a device). Without /proc (a chroot, a small container), which a
// line on standard error says once, the file found is opened again by its name with no link
// followed and kept only when it is the same file: something put at the path meanwhile is
// refused, though a FIFO put there is opened (without waiting) before it is. The open waits for
// no writer, and as long as the file's disk does (a share that does not answer, a lease another
// process holds). Read only through the descriptor. Not open, with the reason in *error, when
// refused or failed. `devices`, when given, is the table asked about files on devices of major 0,
// so that many files in a row read it once.
Descriptor open(const QString &path, QString *error, VirtualDevices *devices = nullptr);

// The same for the entry `name` of the open folder `folder`, found a regular file by a listing
// of that folder, and found again, checked and opened as above. The folder lies on a file system
// that stores files (a walk enters no other), so a file on its device needs no look at the mount
// table.
Descriptor openIn(int folder, const char *name, QString *error = nullptr);

// Called with the path after its status was looked at and before it is opened (for an entry of a
// folder, a path through /proc/self/fd/ to it): a test puts something else there. Pass nothing
// to end it. Tests only.
void setBeforeOpenForTesting(std::function<void(const QString &path)> hook);

// Where the process's links to its open files are looked for, instead of /proc/self/fd: a missing
// folder stands for a system without /proc. Empty for /proc/self/fd. Tests only, while no open is
// under way.
void setProcessLinksForTesting(const QString &folder);

} // namespace StoredFile
