#pragma once

// Where MIDI messages go: the sampler unit, or a recorder in tests. Called from one thread.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    virtual void startNote(int pitch, int velocity, int channel) = 0;
    virtual void stopNote(int pitch, int channel) = 0;
    virtual void sendController(int controller, int value, int channel) = 0;
};
