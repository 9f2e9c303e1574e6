// PLATFORM: X11 through FLTK. The kit's window is a top-level FLTK window holding an OpenGL
// child (the client area) and, once SetMenu attaches one, a menu bar above it. By job:
// backend_fltk.cpp the window and its events, fltk_menu.cpp the menu bar, its pop-ups and the
// menu loop, fltk_box.cpp the message box, fltk_label.cpp the texts as X shows them.
//
// Implemented: window with title, position and client size; double-buffered RGBA context with a
// 16-bit depth buffer; keys, buttons, resize, minimise and close as Windows messages; repaints
// served by the kit's loop as WM_PAINT; menu bar: one menu mode for keys and pointer, as
// Windows has it (menu_mode.h), which takes its input from the queue in order; FLTK only draws
// the bar and the pop-ups; the client pixels under a pop-up are kept and put back when it closes
// without a command, as Windows keeps them (CS_SAVEBITS), so that no repaint follows; title in
// _NET_WM_NAME (UTF-8) and WM_NAME (Latin-1); class icon in all its sizes as _NET_WM_ICON;
// modal message boxes that take the keys queued for the program, as Windows' do; key state for
// GetAsyncKeyState; erase.
// LIMITATIONS: one window; no double-click messages (a double click is two button-downs, as the
// kit's window class wants); menus are built once and shown as FLTK draws them; the menu mode
// holds the pointer (not the keyboard) while it runs.
// DEPENDENCIES: FLTK 1.3 or 1.4 (fltk, fltk_gl), Xlib, libGL.
#include "platform/backend_fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/fltk_label.h"
#include "platform/fltk_menu.h"
#include "platform/key_table.h"

namespace {

// --- Types and structures --------------------------------------------------------------------

// The server is asked for the key state at most this often; polls in between are answered from
// its last reply, which keeps a poll before every cell cheap.
constexpr auto key_state_period = std::chrono::milliseconds(5);
constexpr int polls_per_clock_read = 64;

class client_view : public Fl_Gl_Window {
public:
    client_view(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h) {}
    void draw() override {}
    // FLTK would draw here; the kit's loop paints instead, as WM_PAINT, once its queue is empty.
    void flush() override;
    void resize(int x, int y, int w, int h) override;
    int handle(int event) override;
};

class frame_window : public Fl_Window {
public:
    frame_window(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {}
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;
};

struct fltk_state : fltk_window {
    unsigned int mode = KIT_RGBA;
    int x = 0, y = 0, width = 300, height = 300;
    bool minimized = false;
    char keymap[32] = {};
    int keycodes[256] = {};  // per virtual key: 0 not looked up yet, -1 none, else the X key code
    std::chrono::steady_clock::time_point keymap_time;
    int polls_since_clock = polls_per_clock_read;
};

fltk_state fl;

// --- Module functions: input -----------------------------------------------------------------

// FLTK's key numbers are the X keysyms, which the key table holds.
static_assert(FL_Escape == XK_Escape && FL_KP_Enter == XK_KP_Enter && FL_F + 1 == XK_F1 &&
                  FL_Alt_R == XK_Alt_R && FL_Down == XK_Down,
              "FLTK key numbers are X keysyms");

LPARAM position_lparam()
{
    return MAKELPARAM(Fl::event_x(), Fl::event_y());
}

}  // namespace

int post_key(int event)
{
    const int vk = vk_of_keysym((unsigned int)Fl::event_key());
    // Alt and F10 come as system keys on Windows, Alt alone too: the menu bar watches them.
    const bool alt = Fl::event_state(FL_ALT) != 0 || vk == VK_MENU || vk == VK_F10;
    if (event == FL_KEYUP) {
        if (vk)
            PostMessageA(fl.hwnd, alt ? WM_SYSKEYUP : WM_KEYUP, (WPARAM)vk, 0);
        return alt ? 0 : 1;
    }
    const int character = emul_char_from_utf8(Fl::event_text(), Fl::event_length());
    if (alt) {
        // Alt combinations go to the menu mode, in queue order (backend_menu_message), not
        // through FLTK's shortcut search: its pull-down loop would take keys typed ahead out of
        // order, and let a later one overwrite an earlier choice.
        if (vk)
            PostMessageA(fl.hwnd, WM_SYSKEYDOWN, (WPARAM)vk, 0);
        if (character)
            PostMessageA(fl.hwnd, WM_SYSCHAR, (WPARAM)character, 0);
        return 1;
    }
    if (vk)
        PostMessageA(fl.hwnd, WM_KEYDOWN, (WPARAM)vk, 0);
    if (character)
        PostMessageA(fl.hwnd, WM_CHAR, (WPARAM)character, 0);
    return 1;
}

namespace {

// A key that no widget with the focus took comes round as FL_SHORTCUT (FLTK loses the focus now
// and then when a pop-up closes). It is the client area's all the same, and must not reach the
// menu bar's own shortcut search, whose pull-down loop would take the keys after it.
int stray_key()
{
    if (Fl::modal() && Fl::modal() != fl.frame)
        return 0;
    if (fl.view && fl.view->shown() && !Fl::focus())
        fl.view->take_focus();
    return post_key(FL_KEYBOARD);
}

UINT button_message(int button, bool down)
{
    switch (button) {
    case FL_LEFT_MOUSE: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case FL_RIGHT_MOUSE: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case FL_MIDDLE_MOUSE: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    }
    return WM_NULL;
}

void frame_callback(Fl_Widget*, void*)
{
    // FLTK calls this for the close box and for an Escape nobody took; Escape is the kit's key.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        PostMessageA(fl.hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    PostMessageA(fl.hwnd, WM_CLOSE, 0, 0);
}

int on_io_error(Display*)
{
    std::fprintf(stderr, "fraktale: lost the connection to the X display\n");
    _exit(1);
}

[[noreturn]] void fail(const char* step)
{
    std::fprintf(stderr, "fraktale: %s\n", step);
    if (fl.frame) {
        fl.frame->hide();
        delete fl.frame;
        fl.frame = nullptr;
    }
    std::exit(1);
}

}  // namespace

// The client area's place on the screen.
void client_on_screen(int* x, int* y)
{
    *x = fl.frame->x() + fl.view->x();
    *y = fl.frame->y() + fl.view->y();
}

void client_view::flush()
{
    if (fl.hwnd && !exposes_served())
        InvalidateRect(fl.hwnd, nullptr, FALSE);
}

void client_view::resize(int x, int y, int w, int h)
{
    Fl_Gl_Window::resize(x, y, w, h);
    // A frame lower than the menu bar leaves a negative height here; told as such it would
    // wrap to 65,000 pixels in WM_SIZE. Windows reports an empty client area then.
    if (fl.hwnd && !fl.minimized)
        emul_client_resized(fl.hwnd, std::max(w, 0), std::max(h, 0), SIZE_RESTORED);
}

int client_view::handle(int event)
{
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    case FL_KEYBOARD:
    case FL_KEYUP:
        return post_key(event);
    case FL_SHORTCUT:
        return stray_key();
    case FL_PUSH:
        take_focus();
        PostMessageA(fl.hwnd, button_message(Fl::event_button(), true), 0, position_lparam());
        return 1;
    case FL_RELEASE:
        PostMessageA(fl.hwnd, button_message(Fl::event_button(), false), 0, position_lparam());
        return 1;
    case FL_ENTER:
    case FL_MOVE:
    case FL_DRAG:
        // The menu mode wants to know when the pointer leaves a pop-up for the client area.
        if (menu_running())
            PostMessageA(fl.hwnd, WM_MOUSEMOVE, 0, position_lparam());
        return 1;
    case FL_LEAVE:
        return 1;
    }
    return Fl_Gl_Window::handle(event);
}

int frame_window::handle(int event)
{
    if (event == FL_SHORTCUT && stray_key())
        return 1;
    // Beside every window of the program, through the menu mode's hold on the pointer.
    const bool pointer = event == FL_PUSH || event == FL_RELEASE || event == FL_MOVE ||
                         event == FL_DRAG;
    if (pointer && menu_running() && !Fl::event_inside(0, 0, w(), h())) {
        post_pointer(event);
        return 1;
    }
    // A minimised window is unmapped: tell the kit 0 x 0, and the real size when it comes back.
    if (event == FL_HIDE && shown() && fl.hwnd && !fl.minimized) {
        fl.minimized = true;
        emul_client_resized(fl.hwnd, 0, 0, SIZE_MINIMIZED);
    } else if (event == FL_SHOW && fl.minimized && fl.hwnd) {
        fl.minimized = false;
        emul_client_resized(fl.hwnd, std::max(fl.view->w(), 0), std::max(fl.view->h(), 0),
                            SIZE_RESTORED);
    }
    return Fl_Window::handle(event);
}

void frame_window::resize(int x, int y, int w, int h)
{
    // A move closes the menu, as on Windows; a resize does so through its WM_SIZE.
    const bool moved = x != this->x() || y != this->y();
    Fl_Window::resize(x, y, w, h);
    if (moved && menu_running() && fl.hwnd)
        PostMessageA(fl.hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
}

// --- Module functions: window ----------------------------------------------------------------

void kit_init_display_mode(unsigned int mode)
{
    fl.mode = mode;
}

void kit_init_position(int x, int y, int width, int height)
{
    fl.x = x;
    fl.y = y;
    fl.width = width;
    fl.height = height;
}

int kit_init_window(const char* title)
{
    emul_keep_freed_memory();
    const char* name = std::getenv("DISPLAY");
    fl.display = XOpenDisplay(name);
    if (!fl.display) {
        std::fprintf(stderr, "fraktale: cannot open the X display \"%s\"%s\n", name ? name : "",
                     name && *name ? "" : " (DISPLAY is not set)");
        std::exit(1);
    }
#if FL_API_VERSION >= 10400
    // FLTK 1.4 may run as a Wayland client; this backend speaks X11 to the display it opened.
    setenv("FLTK_BACKEND", "x11", 1);
    fl_x11_use_display(fl.display);
    fl_open_display();
    // FLTK 1.4 sets an X I/O error handler of its own when it opens the display.
    XSetIOErrorHandler(on_io_error);
    // The client area is the asked-for size in real pixels: no scale factor from the desktop or
    // FLTK_SCALING_FACTOR, and none from Ctrl+plus either.
    Fl::keyboard_screen_scaling(0);
    for (int screen = 0; screen < Fl::screen_count(); ++screen)
        Fl::screen_scale(screen, 1.0f);
#else
    XSetIOErrorHandler(on_io_error);
    fl_open_display(fl.display);
#endif

    // A held key repeats as more presses with no release between, as Windows repeats
    // WM_KEYDOWN: a held Space must not click a box's button at the first repeat.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(fl.display, True, &detectable);

    if (fl.width < 1 || fl.height < 1 || fl.width > 16384 || fl.height > 16384) {
        std::fprintf(stderr, "fraktale: a client area of %d x %d pixels cannot be made\n",
                     fl.width, fl.height);
        std::exit(1);
    }
    int mode = (fl.mode & KIT_INDEX) ? FL_INDEX : FL_RGB;
    if (fl.mode & KIT_DOUBLE)
        mode |= FL_DOUBLE;
    if (fl.mode & KIT_DEPTH16)
        mode |= FL_DEPTH;

    fl.frame = new frame_window(fl.x, fl.y, fl.width, fl.height);
    fl.frame->copy_label(emul_to_utf8(title).c_str());
    fl.frame->xclass("fraktale");
    fl.frame->color(FL_BLACK);
    fl.frame->callback(frame_callback);
    fl.view = new client_view(0, 0, fl.width, fl.height);
    fl.frame->end();
    fl.frame->resizable(fl.view);
    if (!fl.view->can_do(mode))
        fail("no OpenGL visual with RGBA colour, double buffering and a 16-bit depth buffer");
    fl.view->mode(mode);

    fl.frame->show();
    set_legacy_name(fl.frame, emul_to_utf8(title));
    fl.view->show();
    fl.view->make_current();
    if (!fl.view->context())
        fail("cannot create the OpenGL context");
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    fl.view->take_focus();

    fl.hwnd = emul_create_window(fl.width, fl.height, &fl);
    kit_register_escape();
    return 1;
}

void kit_swap_buffers(void)
{
    if (fl.view && fl.view->shown())
        fl.view->swap_buffers();
    // The pixels kept under a pop-up are old now; its closing is served by a repaint.
    forget_pixels_under();
}

HWND kit_get_hwnd(void)
{
    return fl.hwnd;
}

void backend_make_current(HWND)
{
    if (fl.view && fl.view->shown())
        fl.view->make_current();
}

// --- Module functions: events ----------------------------------------------------------------

void backend_wait(bool block)
{
    if (!fl.frame)
        return;
    if (block)
        Fl::wait();
    else
        Fl::check();
}

bool backend_key_down(int vk)
{
    if (!fl.display)
        return false;
    if (++fl.polls_since_clock >= polls_per_clock_read) {
        fl.polls_since_clock = 0;
        const auto now = std::chrono::steady_clock::now();
        if (now - fl.keymap_time >= key_state_period) {
            XQueryKeymap(fl.display, fl.keymap);
            fl.keymap_time = now;
        }
    }
    if (vk < 0 || vk > 255)
        return false;
    if (fl.keycodes[vk] == 0) {
        const KeySym sym = keysym_of_vk(vk);
        const KeyCode code = sym == 0 ? 0 : XKeysymToKeycode(fl.display, sym);
        fl.keycodes[vk] = code ? code : -1;
    }
    const int code = fl.keycodes[vk];
    if (code <= 0)
        return false;
    auto down = [code] { return (fl.keymap[code / 8] & (1 << (code % 8))) != 0; };
    // A remembered "down" may be a key released since, or one that went to another window; a
    // drawing abandoned on it would leave every later one blank at its first cell. Only the
    // common answer, "up", is taken from the last reply.
    if (down()) {
        XQueryKeymap(fl.display, fl.keymap);
        fl.keymap_time = std::chrono::steady_clock::now();
        fl.polls_since_clock = 0;
    }
    return down();
}


void backend_system_command(HWND hwnd, WPARAM command)
{
    if (hwnd != fl.hwnd || !fl.frame || !fl.frame->shown())
        return;
    if (command == SC_MINIMIZE) {
        fl.frame->iconize();
        return;
    }
    // The rest are the window manager's, asked as EWMH has it (source 1: an application).
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = fl_xid(fl.frame);
    e.xclient.format = 32;
    e.xclient.data.l[4] = 1;
    if (command == SC_MAXIMIZE || command == SC_RESTORE) {
        e.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
        e.xclient.data.l[0] = command == SC_MAXIMIZE ? 1 : 0;  // add, remove
        e.xclient.data.l[1] = (long)XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        e.xclient.data.l[2] = (long)XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        e.xclient.data.l[3] = 1;
    } else if (command == SC_MOVE || command == SC_SIZE) {
        int x = 0, y = 0;
        Fl::get_mouse(x, y);
        e.xclient.message_type = XInternAtom(fl_display, "_NET_WM_MOVERESIZE", False);
        e.xclient.data.l[0] = x;
        e.xclient.data.l[1] = y;
        e.xclient.data.l[2] = command == SC_MOVE ? 10 : 9;  // the keyboard's move and size
        e.xclient.data.l[3] = 0;
    } else {
        return;
    }
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(fl_display);
}

void backend_show_icon(HWND, HICON icon)
{
    if (!fl.frame)
        return;
    // Every size goes into _NET_WM_ICON: the desktop picks the one it shows, so nothing is scaled.
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;
    std::vector<std::vector<unsigned char>> pixels;
    int width = 0, height = 0;
    for (int i = 0; const unsigned int* argb = emul_icon_image(icon, i, &width, &height); ++i) {
        pixels.emplace_back((size_t)width * height * 4);
        std::vector<unsigned char>& rgba = pixels.back();
        for (int p = 0; p < width * height; ++p) {
            rgba[4 * p + 0] = (argb[p] >> 16) & 0xff;
            rgba[4 * p + 1] = (argb[p] >> 8) & 0xff;
            rgba[4 * p + 2] = argb[p] & 0xff;
            rgba[4 * p + 3] = (argb[p] >> 24) & 0xff;
        }
        images.push_back(std::make_unique<Fl_RGB_Image>(rgba.data(), width, height, 4));
    }
    std::vector<const Fl_RGB_Image*> list;
    for (auto& image : images)
        list.push_back(image.get());
    // FLTK copies the pictures it is given.
    fl.frame->icons(list.empty() ? nullptr : list.data(), (int)list.size());
}


bool backend_menu_creation_fails(void)
{
    return false;
}

void backend_erase(HWND)
{
    if (!fl.view || !fl.view->shown())
        return;
    forget_pixels_under();
    fl.view->make_current();
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glDrawBuffer(GL_FRONT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    glDrawBuffer(GL_BACK);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

void backend_destroy(HWND hwnd)
{
    if (hwnd != fl.hwnd || !fl.frame)
        return;
    fl.frame->hide();
    delete fl.frame;  // the OpenGL child and its context go with it
    fl.frame = nullptr;
    fl.view = nullptr;
    forget_menu_bar();
    Fl::check();
}

const fltk_window& fltk_win()
{
    return fl;
}
