#pragma once

// ALSA and the JACK client library print their own diagnostics while PortAudio probes the
// devices and looks for a JACK server; they mean nothing to the user. install() hands both
// libraries handlers that drop them, so the process's standard error stays untouched and the
// lines other threads write meanwhile all arrive. Call before Pa_Initialize, on any thread.
namespace QuietAlsa {
void install();
}
