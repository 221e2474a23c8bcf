/*
 * Shifts between Unix time and cache time by unixOffset, so Unix second 978307201.5 is 1.5 here.
 * Conversions into cache time all end in fromUnix.
 */
#pragma once

#include <QDateTime>

#include <cmath>
#include <ctime>

// Dates in the index cache: seconds since 2001-01-01 00:00:00 UTC, with fraction.
namespace CacheDate {

inline constexpr double unixOffset = 978307200.0; // 2001-01-01 in Unix seconds

inline double fromUnix(double unixSeconds)
{
    return unixSeconds - unixOffset;
}

inline double fromTimespec(const timespec &time)
{
    return fromUnix(double(time.tv_sec) + double(time.tv_nsec) / 1e9);
}

inline double now()
{
    timespec time{};
    clock_gettime(CLOCK_REALTIME, &time);
    return fromTimespec(time);
}

inline double fromDateTime(const QDateTime &date)
{
    return fromUnix(double(date.toMSecsSinceEpoch()) / 1000.0);
}

// Rounds to whole milliseconds, so finer fractions are lost: 1.0006 comes back as 1.001.
inline QDateTime toDateTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + unixOffset) * 1000.0)), Qt::UTC);
}

} // namespace CacheDate
