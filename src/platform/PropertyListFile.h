#pragma once

#include "platform/PropertyListBounds.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What a property-list file says at its ends, read without decoding it (a list of 800,000 paths
// takes a second to decode): whether it holds a whole list, and the texts a binary list's top
// dictionary holds under some keys. Reads a few small pieces of the file; a file that is not a
// regular file (a pipe, a device) is not waited for and holds no list.
// Thread rules: one object on one thread at a time; any thread.
class PropertyListFile {
public:
    // Opens the file for reading.
    explicit PropertyListFile(const QString &path);
    ~PropertyListFile();
    PropertyListFile(const PropertyListFile &) = delete;
    PropertyListFile &operator=(const PropertyListFile &) = delete;

    // Whether the file is a regular file that could be opened for reading.
    bool isOpen() const { return fd_ >= 0; }
    // A binary list whose trailer fits the file (PropertyListBounds::binaryTrailer), or an XML
    // list that closes its root element. A file that passes may still fail to decode.
    bool looksWhole();
    // The texts a binary list's top dictionary holds under the keys, by key; a key that is
    // missing or holds no text is left out, and all are when the file holds no whole binary list
    // or its top object is no dictionary.
    QHash<QString, QString> topLevelStrings(const QStringList &keys);

private:
    // Up to count bytes from offset; fewer at the end of the file, none on an error.
    QByteArray bytesAt(quint64 offset, qsizetype count) const;
    // Where the object with this index starts, when that lies between the header and the table.
    std::optional<quint64> objectOffset(quint64 index) const;
    // The text object at offset; nothing when it is no text, runs past the table, or (given
    // lengths) has a length not among them.
    std::optional<QString> stringAt(quint64 offset, const QSet<qsizetype> *lengths = nullptr) const;

    int fd_ = -1;
    quint64 size_ = 0;
    std::optional<PropertyListBounds::BinaryTrailer> trailer_;
    bool trailerRead_ = false;
};
