#pragma once

#include "editors/KeyFace.h"
#include "editors/PianoKeyGeometry.h"
#include "settings/KeySpelling.h"

#include <QWidget>

#include <array>
#include <optional>

class AnimatedValue;
class ChangeMotion;
class UserSettings;

// The one-octave key picker: twelve keys, black keys above white keys, each labelled with its
// note name in the spelling in force (the forced style, else the user's key spelling setting).
// It marks the selected key (accent label, tint and outline) and the relative key (accent label
// and tint, no outline), and reports every click on a key through keyTapped; it never changes
// its own marking, its owner does. A new marking shows at once, unless the card holding the
// grid animates its changes (ChangeMotion): then the marks move with the card's other controls.
// It takes the width offered and a fixed height of 54. Main thread only.
class PianoKeyGrid : public QWidget {
    Q_OBJECT
public:
    explicit PianoKeyGrid(UserSettings &settings, QWidget *parent = nullptr);

    std::optional<int> selectedPitch() const { return selectedPitch_; }
    void setSelectedPitch(std::optional<int> pitchClass);
    std::optional<int> relativePitch() const { return relativePitch_; }
    void setRelativePitch(std::optional<int> pitchClass);
    // The mode handed to the note names: true minor, false major, nothing no mode.
    std::optional<bool> quality() const { return quality_; }
    void setQuality(std::optional<bool> quality);
    // A spelling forced by the owner; nothing follows the user's setting.
    std::optional<KeySpelling> styleOverride() const { return styleOverride_; }
    void setStyleOverride(std::optional<KeySpelling> spelling);

    // The spelling the labels use now.
    KeySpelling spelling() const;
    QString label(int pitchClass) const;
    PianoKeyGeometry::Marking marking(int pitchClass) const;
    // How far the key's marks show now, on their way to its marking.
    KeyFace::Blend shownBlend(int pitchClass) const;
    // Where the key of a pitch class lies in the widget at its current width.
    QRectF keyRect(int pitchClass) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A click (press and release on the same key) on the key of this pitch class.
    void keyTapped(int pitchClass);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void followMarking();

    UserSettings &settings_;
    ChangeMotion *motion_;
    std::array<AnimatedValue *, 12> highlight_{};
    std::array<AnimatedValue *, 12> outline_{};
    std::optional<int> selectedPitch_;
    std::optional<int> relativePitch_;
    std::optional<bool> quality_;
    std::optional<KeySpelling> styleOverride_;
    std::optional<int> pressedPitch_;
};
