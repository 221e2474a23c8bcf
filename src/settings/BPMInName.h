#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

// The tempo a file or folder name states.
namespace BPMInName {

// The first "<digits><spaces, '_', '-' or '.'>BPM" in the name (BPM in any case): its digits as
// a decimal number, without a range test. Nothing when there is no such label or its digits do
// not make a 64-bit integer.
std::optional<qint64> labelledBPM(QStringView name);

// The tempo among the bare numbers of the name (its extension dropped): every all-digit word
// from 60 to 180 that does not start with "0" counts, and they must all agree.
std::optional<qint64> detectBPMFromNumberTokens(QStringView name);

// The labelled tempo, else the number-word tempo.
std::optional<qint64> bpmFromName(QStringView name);

} // namespace BPMInName
