/*
 * Each setter ignores an unchanged value and otherwise stores the new one before it emits, so a
 * slot that reads the model sees the new value. Values are stored as given, without clamping to a
 * range.
 */
#include "audition/PlaybackModels.h"

void CurrentFile::setPath(const std::optional<QString> &path)
{
    if (path_ == path)
        return;
    path_ = path;
    emit pathChanged();
}

void PlaybackProgress::setProgress(double progress)
{
    if (progress_ == progress)
        return;
    progress_ = progress;
    emit progressChanged();
}

void StereoLevels::setLeft(float value)
{
    if (left_ == value)
        return;
    left_ = value;
    emit leftChanged();
}

void StereoLevels::setRight(float value)
{
    if (right_ == value)
        return;
    right_ = value;
    emit rightChanged();
}

void VolumeControl::setPosition(float position)
{
    if (position_ == position)
        return;
    position_ = position;
    emit positionChanged();
}
