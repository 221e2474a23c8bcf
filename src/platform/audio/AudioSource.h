#pragma once

// Something the output mixer plays: the audio player and the sampler. render() runs on the
// audio thread and must not lock, allocate or call Qt.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Adds `frames` frames of interleaved stereo float samples at the output rate into `mix`.
    virtual void render(float *mix, int frames) = 0;
};
