#pragma once

#include <QByteArray>

#include <bit>
#include <initializer_list>

// Builds RIFF/WAVE files chunk by chunk, for the tests and the fuzzing seeds.
namespace WAVBytes {

inline QByteArray le16(quint16 v)
{
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    return QByteArray(bytes, 2);
}

inline QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}

// A chunk with its header and, for an odd size, the pad byte.
inline QByteArray chunk(const char *id, const QByteArray &body)
{
    QByteArray out = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

inline QByteArray wav(std::initializer_list<QByteArray> chunks)
{
    QByteArray body = "WAVE";
    for (const QByteArray &c : chunks)
        body += c;
    return "RIFF" + le32(quint32(body.size())) + body;
}

// 16-bit PCM at 44.1 kHz with the given byte rate.
inline QByteArray fmt(quint32 byteRate, quint16 channels = 1)
{
    return chunk("fmt ", le16(1) + le16(channels) + le32(44100) + le32(byteRate) + le16(2) + le16(16));
}

inline QByteArray data(int size)
{
    return chunk("data", QByteArray(size, '\0'));
}

inline QByteArray acid(quint32 flags, quint16 rootNote, float tempo)
{
    // flags, root note, two unknown words, beats, meter, tempo
    const QByteArray body = le32(flags) + le16(rootNote) + le16(0x8000) + le32(0) + le32(4) + le16(4) + le16(4)
                            + le32(std::bit_cast<quint32>(tempo));
    return chunk("acid", body);
}

} // namespace WAVBytes
