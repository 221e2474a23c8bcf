#include "MIDIFileReader.h"
