#include "platform/audio/QuietAlsa.h"

#include <alsa/asoundlib.h>

#include <cstdarg>

namespace QuietAlsa {
namespace {

void ignore(const char *, int, const char *, int, const char *, ...)
{
}

} // namespace

void install()
{
    snd_lib_error_set_handler(&ignore);
}

} // namespace QuietAlsa
