#pragma once

// ALSA and the sound servers print their own diagnostics while PortAudio probes the devices;
// they mean nothing to the user. Call before Pa_Initialize.
namespace QuietAlsa {
void install();
}
