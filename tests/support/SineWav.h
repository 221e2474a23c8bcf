/*
 * Builds a WAV file in memory and can write a test tone to disk. The tone's samples are made
 * first, since the 44-byte header put before them states their size.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>

// A WAV file around interleaved little-endian samples: format tag 1 for integers, 3 for
// floats.
inline QByteArray wavFileBytes(const QByteArray &samples, int formatTag, int bitsPerSample, int channels, int sampleRate)
{
    // Lowest byte first, whatever the machine's byte order: 44100 (0xAC44) in 4 bytes becomes 44
    // AC 00 00.
    auto le = [](QByteArray &out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    const int bytesPerFrame = channels * bitsPerSample / 8;
    QByteArray wav("RIFF");
    // Counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of data chunk
    // header, then the samples.
    le(wav, std::uint32_t(36 + samples.size()), 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, std::uint32_t(formatTag), 2);
    le(wav, std::uint32_t(channels), 2);
    le(wav, std::uint32_t(sampleRate), 4);
    le(wav, std::uint32_t(sampleRate * bytesPerFrame), 4);
    le(wav, std::uint32_t(bytesPerFrame), 2);
    le(wav, std::uint32_t(bitsPerSample), 2);
    wav += "data";
    le(wav, std::uint32_t(samples.size()), 4);
    return wav + samples;
}

// Writes a 16-bit PCM WAV file of a sine wave, the same on every channel.
inline bool writeSineWav(const QString &path, double seconds, int sampleRate = 44100, int channels = 2,
                         double frequency = 440.0, double amplitude = 0.5)
{
    const auto frames = std::int64_t(std::llround(seconds * sampleRate));
    QByteArray pcm;
    pcm.reserve(int(frames * channels * 2));
    for (std::int64_t i = 0; i < frames; ++i) {
        // 32767 is the 16-bit peak, so an amplitude up to 1 fits; 0.5 swings to about 16384.
        const auto value = std::int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * double(i) / sampleRate)));
        for (int c = 0; c < channels; ++c) {
            pcm += char(value & 0xFF);
            pcm += char((value >> 8) & 0xFF);
        }
    }
    const QByteArray wav = wavFileBytes(pcm, 1, 16, channels, sampleRate);
    QFile file(path);
    // An existing file is replaced; a short write gives false too.
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}
