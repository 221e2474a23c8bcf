#pragma once

#include <QString>

// The end of a string, from `from` on, in the string's own storage instead of a copy: one
// allocation less for each name cut from its path. The storage lives while either string does,
// and writing to either copies its text first, as for any shared string. The tail ends where
// the string ends, so its text stays terminated, as QString::utf16() expects. A string without
// storage of its own (a literal, raw data) gives a copy. Any thread, as for the string itself.
// It moves the start of a counted reference to the storage (QString::data_ptr, setBegin), which
// Qt does not promise to keep working: tests/platform/SharedTailTest.cpp fails if it stops.
inline QString sharedTail(const QString &text, qsizetype from)
{
    Q_ASSERT(from >= 0 && from <= text.size());
    QString::DataPointer data = text.data_ptr(); // a counted reference to the storage
    if (!data.isMutable() || from == text.size())
        return text.sliced(from);
    data.setBegin(data.data() + from);
    data.size -= from;
    return QString(std::move(data));
}
