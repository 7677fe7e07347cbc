#pragma once

// What misbehaving products (MisbehavingProducts.h) do with connections
// of their own to the X server, apart from the framework's headers (X's
// macros would take its names). Without a display each does nothing.

namespace varo::moravel::demo::display
{
/** As a product that corrupts its Xlib stream, or closes its display under
    its own event thread: opens a connection of its own, breaks it under
    itself (the X server stays) and reads it, on a thread of its own that is
    waited for. Xlib then calls the process's IO error handler there, which
    the host's is; returns when that handler does. */
void breakOwnConnection();

} // namespace varo::moravel::demo::display
