#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <limits>
#include <optional>

// The item whose frame's centre lies nearest to a point (the first of equals), for drops into
// a row of pills. Items without a frame are passed over. Window-free.
struct NearestFrame {
    int index;
    QPointF centre;
};

inline std::optional<NearestFrame> nearestFrame(QPointF location, const QList<QUuid> &ids,
                                                const QHash<QUuid, QRectF> &frames)
{
    double best = std::numeric_limits<double>::max();
    std::optional<NearestFrame> nearest;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto frame = frames.constFind(ids[i]);
        if (frame == frames.cend())
            continue;
        const QPointF centre = frame->center();
        const double dx = location.x() - centre.x();
        const double dy = location.y() - centre.y();
        const double distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            nearest = NearestFrame{int(i), centre};
        }
    }
    return nearest;
}
