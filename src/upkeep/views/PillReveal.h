#pragma once

#include <QObject>
#include <QVariantAnimation>

// The fade-and-grow with which the pill of a just-added collection comes into view: from
// transparent at 85 % size to full opacity and size. A pill that is not new starts visible and
// never animates. The owner repaints on `changed`. Main thread only.
class PillReveal : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMilliseconds = 300;
    static constexpr double hiddenScale = 0.85;

    explicit PillReveal(bool isNew, QObject *parent = nullptr);

    bool isVisible() const { return isVisible_; }
    // 0 while hidden, 1 once revealed.
    double progress() const { return progress_; }
    double opacity() const { return progress_; }
    double scale() const { return hiddenScale + (1.0 - hiddenScale) * progress_; }

    // Called when the pill is put on screen: a new pill starts growing on the next turn.
    void start();

signals:
    void changed();

private:
    bool isVisible_;
    double progress_;
    QVariantAnimation animation_;
};
