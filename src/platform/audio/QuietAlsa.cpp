#include "platform/audio/QuietAlsa.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdarg>

namespace QuietAlsa {
namespace {

void ignore(const char *, int, const char *, int, const char *, ...)
{
}

void ignoreJack(const char *)
{
}

// The JACK client library comes in with PortAudio's JACK support, when PortAudio was built
// with it; its handlers are looked up rather than linked so that a PortAudio without JACK
// needs nothing more.
void quietJack(const char *setterName)
{
    using Setter = void (*)(void (*)(const char *));
    if (void *setter = ::dlsym(RTLD_DEFAULT, setterName))
        reinterpret_cast<Setter>(setter)(&ignoreJack);
}

} // namespace

void install()
{
    snd_lib_error_set_handler(&ignore);
    quietJack("jack_set_error_function");
    quietJack("jack_set_info_function");
}

} // namespace QuietAlsa
