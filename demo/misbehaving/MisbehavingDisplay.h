#pragma once

// What two misbehaving products (MisbehavingProducts.h) do with connections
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

/** As a product on another toolkit does as it starts its window system:
    opens a connection of its own, read on a thread of its own, and sets an IO
    error handler for the whole process that ends it with exit(). Then, while
    it is still being made, waits up to `takenBackWithinMs` for the host to
    put its own handler back (said on the error stream, "VARO GRASP: ITS IO
    ERROR HANDLER WAS TAKEN BACK"), and up to `thenMs` more. The connection
    stays, read, until the product's module leaves the process. */
void holdOwnIOErrorHandler (int takenBackWithinMs, int thenMs);

} // namespace varo::moravel::demo::display
