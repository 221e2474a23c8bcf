/*
 * Converts a mean square to dBFS, floored at -160 for silence.
 */
#include "platform/audio/LevelChunker.h"

float LevelChunker::decibels(double meanSquare)
{
    const double rms = std::sqrt(meanSquare);
    return rms > 0 ? std::max(float(20.0 * std::log10(rms)), -160.0f) : -160.0f;
}
