#pragma once

#include <QObject>
#include <QTimer>

#include <optional>
#include <vector>

class MediaClock;

// Tap tempo: the user taps in time; from the second tap on the tempo shows, measured from the
// intervals between the taps with outliers removed. A pause of 3 s ends the session; the number
// goes 4 s after the last tap.
class TapTempoManager : public QObject {
    Q_OBJECT
public:
    static constexpr int sessionEndMs = 3000;
    static constexpr int revertMs = 4000;

    static TapTempoManager &shared();
    explicit TapTempoManager(MediaClock &clock, QObject *parent = nullptr);

    std::optional<int> displayBPM() const { return displayBPM_; }
    bool isSessionActive() const { return isSessionActive_; }
    int tapCount() const { return tapCount_; }

    void tap();

    // Beats per minute from tap times in seconds; none for fewer than two taps.
    static std::optional<double> computeBPM(const std::vector<double> &timestamps);
    // Drops intervals more than two standard deviations from the mean, at most a fifth of them.
    static std::vector<double> filterOutliers(const std::vector<double> &intervals);

    // What the two timers do.
    void endSession();
    void clearDisplay();

signals:
    void displayBPMChanged();
    void isSessionActiveChanged();
    void tapCountChanged();

private:
    void setDisplayBPM(std::optional<int> value);
    void setSessionActive(bool value);

    MediaClock &clock_;
    std::optional<int> displayBPM_;
    bool isSessionActive_ = false;
    int tapCount_ = 0;
    std::vector<double> tapTimestamps_;
    QTimer sessionEndTimer_;
    QTimer revertTimer_;
};
