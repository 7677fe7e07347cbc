#pragma once

// Calls of the X library that the framework's own table of Xlib's symbols
// doesn't hold (the keyboard extension, the key grab, the IO error handlers),
// taken from the same library: the one the window system has loaded (the
// products' frameworks load the same one). Nothing is loaded here: before the
// window system has loaded it, and elsewhere than on X, there is none.

namespace varo::moravel::xlib
{
/** The address of Xlib's function of that name; null while the library is
    not loaded or has no such function. Any thread. */
void* symbol (char const* name);

/** The same, as a function of that type. */
template <typename Function>
Function function (char const* name)
{
    return reinterpret_cast<Function> (symbol (name));
}

} // namespace varo::moravel::xlib
