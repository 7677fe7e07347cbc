#include "demo/misbehaving/MisbehavingDisplay.h"

#include <thread>

#include <sys/socket.h>

#include <X11/Xlib.h>

namespace varo::moravel::demo::display
{

void breakOwnConnection()
{
    std::thread ([]
                 {
                     auto* const own = XOpenDisplay (nullptr);
                     if (own == nullptr)
                         return;
                     // The socket is cut both ways: what is read next is its end.
                     ::shutdown (ConnectionNumber (own), SHUT_RDWR);
                     XPending (own);
                 })
        .join();
}

} // namespace varo::moravel::demo::display
