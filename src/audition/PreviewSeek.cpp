/*
 * Seeks to x / width: 50 of 200 gives 0.25, a click past the right edge gives 1, and a width of 0
 * gives 0.
 */
#include "audition/PreviewSeek.h"

#include "audition/AudioPlayerManager.h"

#include <algorithm>

namespace PreviewSeek {

void seekTap(AudioPlayerManager &manager, double x, double width)
{
    const double fraction = width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0.0;
    if (!manager.isPlaying())
        manager.resumePlayback();
    manager.seekToProgress(fraction);
}

} // namespace PreviewSeek
