// CLIPBOARD through a connection and a hidden window of its own.
#include "clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

Display* as_display(void* d)
{
    return static_cast<Display*>(d);
}

}  // namespace

clipboard_watch::clipboard_watch()
{
    // A null name means the display in DISPLAY. If it cannot be opened, display_ stays null, read
    // returns false at once and the destructor has nothing to free.
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    display_ = d;
    // The window is never mapped, so nothing appears; it is there to own the selection and to
    // receive the converted text.
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), window_, CurrentTime);
    // Waits until the server has handled the request, so that ownership is settled before the
    // caller sets off a copy.
    XSync(d, False);
}

clipboard_watch::~clipboard_watch()
{
    if (display_) {
        XDestroyWindow(as_display(display_), window_);
        XCloseDisplay(as_display(display_));
    }
}

bool clipboard_watch::read(int timeout_ms, std::string* text)
{
    Display* d = as_display(display_);
    if (!d)
        return false;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "FRAKTALE_CHECK_CLIP", False);
    // One deadline covers both waits: with 500 ms, an owner that appears after 400 leaves 100 for
    // its answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    for (;;) {
        const Window owner = XGetSelectionOwner(d, clipboard);
        // The owner is tested before the deadline, so even a timeout of 0 looks once.
        if (owner != None && owner != window_)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wait();
    }
    // The owner answers later, with a SelectionNotify event to window_ once it has stored the text
    // in the property.
    XConvertSelection(d, clipboard, utf8, property, window_, CurrentTime);
    XFlush(d);
    for (;;) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != SelectionNotify)
                continue;
            // No property in the answer means that the owner would not convert to UTF-8 text.
            if (event.xselection.property == None)
                return false;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is in units of four bytes, so up to 262144 bytes are read. Format 8 means
            // plain bytes; *text is changed only when that holds.
            const bool ok = XGetWindowProperty(d, window_, property, 0, 1 << 16, True,
                                               AnyPropertyType, &type, &format, &count, &after,
                                               &data) == Success &&
                            data && format == 8;
            if (ok)
                text->assign((const char*)data, count);
            // Xlib may have allocated data even when the format is not the one wanted, so it is
            // freed either way.
            if (data)
                XFree(data);
            return ok;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wait();
    }
}
