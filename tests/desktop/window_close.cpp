#include "desktop/window_close.h"

// Xlib's macros (None, Bool, Status) clash with other headers, so it stays alone in this file.
#include <X11/Xlib.h>

namespace corvane::desktop::testing {

namespace {

// Xlib's default handler ends the process on any error; a window that went away between the
// search and the request must only make this request fail.
bool failed_request = false;
int note_error(Display*, XErrorEvent*) {
    failed_request = true;
    return 0;
}

}  // namespace

bool request_window_close(const std::string& window_id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window window = std::stoul(window_id);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    failed_request = false;
    auto previous = XSetErrorHandler(note_error);
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return !failed_request;
}

}  // namespace corvane::desktop::testing
