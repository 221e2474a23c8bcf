#pragma once

class QWidget;

// Fades an overlay card in when it opens and out before it goes, over 0.15 s with an ease-in-out
// curve. The opacity effect lives only while the fade runs. Main thread.
namespace OverlayFade {

constexpr int durationMs = 150;

void fadeIn(QWidget *card);
// The card stops taking clicks at once, fades out, and is deleted.
void fadeOutAndDelete(QWidget *card);

} // namespace OverlayFade
