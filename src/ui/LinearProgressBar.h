#pragma once

#include "ui/ProgressMotion.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// A thin capsule bar over a grey track. Determinate, it moves to each value it is given with a
// ProgressMotion, so it shows a value at most 0.2 s after it came however often values come;
// indeterminate, a segment sweeps along the track. It draws frames only while it is shown and
// something on it moves. Main thread only.
class LinearProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 4;
    // Seconds from a clock that only goes forward.
    using Clock = std::function<double()>;

    explicit LinearProgressBar(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    // Clamped to 0…1.
    void setValue(double value);
    // The latest value given.
    double value() const { return motion_.target(); }
    // Where the bar stands now.
    double drawnValue() const;
    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return indeterminate_; }
    // Whether frames are being drawn.
    bool isAnimating() const { return frame_.isActive(); }

    // For tests: the clock the motion is read against (an elapsed timer by default).
    void setClock(Clock clock) { clock_ = std::move(clock); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double now() const { return clock_(); }
    void tick();
    bool moves() const;
    void updateFrames();

    QColor color_ = Qt::white;
    double phase_ = 0;
    bool indeterminate_ = false;
    ProgressMotion motion_;
    QElapsedTimer elapsed_;
    Clock clock_;
    QTimer frame_;
};
