#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class UserSettings;

// The chord key picker's one-octave key grid: seven white keys below, five black keys above,
// each named in the automatic spelling of the chosen mode; the chosen key is marked; a click
// on a key reports its pitch class. Main thread.
class ChordKeyGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int keyGap = 4;
    static constexpr int buttonHeight = 25;
    static constexpr double cornerRadius = 3;

    ChordKeyGrid(UserSettings &settings, std::function<void(int pitchClass)> onTap, QWidget *parent = nullptr);

    void setSelection(std::optional<int> selectedPitch, bool minor);
    // The rectangle of a key in this widget.
    QRectF keyRect(int pitchClass) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    UserSettings &settings_;
    std::function<void(int)> onTap_;
    std::optional<int> selectedPitch_;
    bool minor_ = false;
};
