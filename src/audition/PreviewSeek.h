#pragma once

class AudioPlayerManager;

namespace PreviewSeek {

// A click into a preview picture at x of width: seeks there, resuming a paused preview first.
void seekTap(AudioPlayerManager &manager, double x, double width);

} // namespace PreviewSeek
