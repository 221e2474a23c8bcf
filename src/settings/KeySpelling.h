#pragma once

// How note names are spelled; stored as its raw value under "keySpelling".
enum class KeySpelling : int {
    Auto = 0,
    Flat = 1,
    Sharp = 2,
};

// The stored integer 1 reads as flat, 2 as sharp, anything else as auto.
constexpr KeySpelling keySpellingFromRaw(long long raw)
{
    return raw == 1 ? KeySpelling::Flat : raw == 2 ? KeySpelling::Sharp : KeySpelling::Auto;
}
