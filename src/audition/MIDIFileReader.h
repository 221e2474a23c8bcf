#pragma once

// Standard MIDI file reader: filled in with the MIDI preview.
