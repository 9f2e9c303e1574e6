// Window queries and grabs on the private server.
#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

#include "harness_detail.h"

using namespace harness_detail;

namespace {

using clock_type = std::chrono::steady_clock;

// Pause between two looks in each polling loop below; a wait may overrun its timeout by about one
// such pause plus the time its queries take.
constexpr milliseconds poll_period{20};

// False makes the server create an atom it does not know yet, so asking for a name no client has
// used still gives a valid atom.
Atom atom(const char* name)
{
    return XInternAtom(display, name, False);
}

}  // namespace

x_window root_window()
{
    return DefaultRootWindow(display);
}

// A successful query gives exactly two entries, with "" standing in for a null string, so a caller
// that finds the vector non-empty may index 0 and 1.
std::vector<std::string> window_class(x_window w)
{
    std::vector<std::string> names;
    XClassHint hint = {nullptr, nullptr};
    if (XGetClassHint(display, w, &hint)) {
        names = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        // Xlib allocates the two strings separately, and the caller owns both; names already holds
        // copies.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return names;
}

bool is_override_redirect(x_window w)
{
    XWindowAttributes attributes;
    // The && matters: a failed query leaves attributes uninitialised, and the answer is then
    // false.
    return XGetWindowAttributes(display, w, &attributes) && attributes.override_redirect;
}

x_window input_focus()
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(display, &w, &revert);
    return w;
}

// Reads at most 1024 four-byte units, so a name is cut after 4096 bytes.
std::string window_name(x_window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, w, atom("_NET_WM_NAME"), 0, 1024, False,
                           atom("UTF8_STRING"), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // With format 8, count is in bytes. A property of another type comes back with its real
        // type and no items, so the name stays empty, but the buffer must still be freed.
        if (type == atom("UTF8_STRING") && format == 8)
            name.assign((const char*)data, count);
        XFree(data);
    }
    return name;
}

std::string string_property(x_window w, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    // AnyPropertyType lets the real type come back, so a property of the wrong type yields the
    // marker text below instead of looking like a missing one.
    if (XGetWindowProperty(display, w, atom(name), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_STRING && format == 8)
            bytes.assign((const char*)data, count);
        else
            bytes = "(not of type STRING)";
        XFree(data);
    }
    return bytes;
}

// XQueryTree lists children from bottom to top. The list is copied, since Xlib's array is freed
// here; a window without children leaves the pointer null and the result empty.
std::vector<x_window> child_windows(x_window w)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    std::vector<x_window> result;
    if (XQueryTree(display, w, &root, &parent, &children, &count) && children) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

bool is_viewable(x_window w)
{
    // IsViewable requires every ancestor to be mapped too; a mapped window inside an unmapped
    // parent gives false, as does a failed query.
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, w, &attributes) &&
           attributes.map_state == IsViewable;
}

std::vector<x_window> viewable_top_levels()
{
    std::vector<x_window> result;
    for (x_window w : child_windows(DefaultRootWindow(display)))
        if (is_viewable(w))
            result.push_back(w);
    return result;
}

// Looks before it checks the time, so even a zero timeout gets one look. With 50 ms and quick
// queries it looks at about 0, 20 and 40 ms, then gives up near 60. If several windows share the
// name, the lowest in the stacking order wins.
x_window wait_for_top_level(const std::string& utf8_name, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    do {
        for (x_window w : viewable_top_levels())
            if (window_name(w) == utf8_name)
                return w;
        std::this_thread::sleep_for(poll_period);
    } while (clock_type::now() < deadline);
    return None;
}

// Take before with viewable_top_levels() ahead of the action that opens the window. Windows are
// compared by id: one that was hidden then and is mapped later counts as new, while one in the
// list that closes and reopens under the same id does not.
x_window wait_for_new_top_level(const std::vector<x_window>& before, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    do {
        for (x_window w : viewable_top_levels())
            if (std::find(before.begin(), before.end(), w) == before.end())
                return w;
        std::this_thread::sleep_for(poll_period);
    } while (clock_type::now() < deadline);
    return None;
}

bool wait_until_not_viewable(x_window w, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    do {
        // is_viewable() is also false when the query fails, which is how a destroyed window ends
        // the wait.
        if (!is_viewable(w))
            return true;
        std::this_thread::sleep_for(poll_period);
    } while (clock_type::now() < deadline);
    return false;
}

geometry window_geometry(x_window w)
{
    geometry g = {0, 0, 0, 0};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, w, &attributes))
        return g;
    Window ignored;
    // The position in attributes is relative to the parent, so the window's own origin is
    // translated to the root instead, which also works for nested windows.
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &g.x, &g.y,
                          &ignored);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

geometry visible_part(x_window w)
{
    geometry g = window_geometry(w);
    const int screen = DefaultScreen(display);
    // Cuts at the right edge: on a screen 1280 wide, a window 200 wide at x = 1200 keeps 80. One
    // starting beyond the edge gives 0, not a negative width.
    g.width = std::max(0, std::min(g.width, DisplayWidth(display, screen) - g.x));
    g.height = std::max(0, std::min(g.height, DisplayHeight(display, screen) - g.y));
    return g;
}

// The pixels of an image from XGetImage, which it destroys; channel positions come from the
// masks, so that the result does not depend on the server's byte order.
static picture pixels_of(XImage* image, int width, int height)
{
    picture p;
    if (!image)
        return p;
    // Counts the zero bits below a mask: 0xFF0000 gives 16. The test for a zero mask keeps the
    // loop from running forever.
    auto shift_of = [](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    p.width = width;
    p.height = height;
    p.pixels.resize((size_t)p.width * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // With masks 0xFF0000, 0xFF00 and 0xFF, the value 0x336699 becomes red 0x33, green
            // 0x66, blue 0x99.
            const unsigned long v = XGetPixel(image, x, y);
            p.pixels[(size_t)y * p.width + x] = {(int)((v & image->red_mask) >> rs),
                                                 (int)((v & image->green_mask) >> gs),
                                                 (int)((v & image->blue_mask) >> bs)};
        }
    XDestroyImage(image);
    return p;
}

picture grab(x_window w)
{
    const geometry g = visible_part(w);
    // XGetImage needs a non-empty rectangle, so a window that is gone or wholly past the right or
    // bottom edge ends here.
    if (g.width <= 0 || g.height <= 0)
        return picture();
    return pixels_of(XGetImage(display, w, 0, 0, (unsigned)g.width, (unsigned)g.height,
                               AllPlanes, ZPixmap),
                     g.width, g.height);
}

picture grab_screen(const geometry& area, geometry* grabbed)
{
    const int screen = DefaultScreen(display);
    geometry g;
    g.x = std::max(area.x, 0);
    g.y = std::max(area.y, 0);
    // The right edge is clipped before the new left edge is subtracted: x = -10 with width 50
    // gives 40 - 0 = 40. An area wholly off the screen gives zero or less.
    g.width = std::min(area.x + area.width, DisplayWidth(display, screen)) - g.x;
    g.height = std::min(area.y + area.height, DisplayHeight(display, screen)) - g.y;
    // Set before the test for emptiness, so with an empty picture its width or height may be
    // negative.
    if (grabbed)
        *grabbed = g;
    if (g.width <= 0 || g.height <= 0)
        return picture();
    return pixels_of(XGetImage(display, DefaultRootWindow(display), g.x, g.y, (unsigned)g.width,
                               (unsigned)g.height, AllPlanes, ZPixmap),
                     g.width, g.height);
}

std::vector<long> cardinal_property(x_window w, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, w, atom(name), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands format 32 data over as an array of long, even where long has 64 bits, so the
        // buffer must be read as long and not as a 32-bit type.
        if (type == XA_CARDINAL && format == 32)
            values.assign((const long*)data, (const long*)data + count);
        XFree(data);
    }
    return values;
}

void send_delete_window(x_window w)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)atom("WM_DELETE_WINDOW");
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window, whatever events it
    // has selected.
    XSendEvent(display, w, False, NoEventMask, &event);
    // Without the flush the request could sit in Xlib's buffer while the caller waits for the
    // window to close.
    XFlush(display);
}

bool wait_for_picture(x_window w, const std::function<bool(const picture&)>& check,
                      milliseconds timeout, picture* last)
{
    const auto deadline = clock_type::now() + timeout;
    picture p;
    bool ok = false;
    for (;;) {
        p = grab(w);
        // An empty grab counts as not ready yet, so check is never handed one.
        if (!p.empty() && check(p)) {
            ok = true;
            break;
        }
        // Tested after the grab, so the last look comes at or after the deadline, and a picture
        // that became right during the final pause is still accepted.
        if (clock_type::now() >= deadline)
            break;
        std::this_thread::sleep_for(poll_period);
    }
    // Filled on failure too, with the rejected or empty grab, so that a caller can report what was
    // there.
    if (last)
        *last = std::move(p);
    return ok;
}
