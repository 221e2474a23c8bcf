#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The four small models the preview player publishes; views observe their signals.

// The file being previewed; absent before the first preview and after a reset or a missing file.
class CurrentFile : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QString> &path() const { return path_; }
    void setPath(const std::optional<QString> &path);
signals:
    void pathChanged();

private:
    std::optional<QString> path_;
};

// The position of the current preview as a fraction of its duration.
class PlaybackProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    double progress() const { return progress_; }
    void setProgress(double progress);
signals:
    void progressChanged();

private:
    double progress_ = 0;
};

// The stereo output level of the current preview, 0...1 per side.
class StereoLevels : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    float left() const { return left_; }
    float right() const { return right_; }
    void setLeft(float value);
    void setRight(float value);
signals:
    void leftChanged();
    void rightChanged();

private:
    float left_ = 0;
    float right_ = 0;
};

// The volume knob's position, 0...1.
class VolumeControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    float position() const { return position_; }
    void setPosition(float position);
signals:
    void positionChanged();

private:
    float position_ = 0.5f;
};
