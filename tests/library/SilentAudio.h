#pragma once

#include <QString>

#include <map>
#include <string>

// Writes a short mono file of silence through FFmpeg's encoders and muxers, so that tag tests
// work on real files made on the spot.
namespace SilentAudio {

// format: an FFmpeg muxer name ("mp3", "flac", "ipod", "aiff", "adts"); encoder: an encoder
// name ("libmp3lame", "flac", "aac", "pcm_s16be"). Container metadata and muxer options are
// passed on as given. False when the encoder is missing or anything fails.
bool write(const QString &path, const char *format, const char *encoder, double seconds,
           const std::map<std::string, std::string> &metadata = {},
           const std::map<std::string, std::string> &muxerOptions = {});

// Exactly `frames` sample frames at `rate` (an encoder of whole frames pads the last one).
bool writeFrames(const QString &path, const char *format, const char *encoder, int frames, int rate,
                 const std::map<std::string, std::string> &muxerOptions = {});

} // namespace SilentAudio
