#include "library/metadata/KeyFilter.h"

#include "library/metadata/MusicalKey.h"

bool KeyFilter::matches(int keyPitchClass, bool keyIsMinor) const
{
    if (keyPitchClass == pitchClass && (!isMinor || *isMinor == keyIsMinor))
        return true;
    if (includeRelative && isMinor && *isMinor != keyIsMinor) {
        // A minor key's relative major lies three semitones up, a major key's relative minor
        // nine semitones up.
        const int relativeRoot = (pitchClass + (*isMinor ? 3 : 9)) % 12;
        return keyPitchClass == relativeRoot;
    }
    return false;
}

bool KeyFilter::matches(const MusicalKey &key) const
{
    return matches(key.pitchClass, key.isMinor);
}
