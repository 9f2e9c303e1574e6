// PLATFORM: X11 through FLTK 1.3. The kit's window is a top-level FLTK window holding an OpenGL
// child (the client area) and, once SetMenu attaches one, a menu bar above it.
//
// Implemented: window with title, position and client size; double-buffered RGBA context with a
// 16-bit depth buffer; keys, buttons, resize, minimise and close as Windows messages; repaints
// served by the kit's loop as WM_PAINT; menu bar with mnemonics (Alt+letter, then the letter);
// class icon in all its sizes as _NET_WM_ICON; modal message boxes; key state for GetAsyncKeyState; erase.
// LIMITATIONS: one window; no double-click messages (a double click is two button-downs, as the
// kit's window class wants); menus are built once and shown as FLTK draws them.
// DEPENDENCIES: FLTK 1.3 (fltk, fltk_gl), Xlib, libGL.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/gl.h>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace {

// --- Types and structures --------------------------------------------------------------------

constexpr int menu_bar_height = 25;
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
};

struct fltk_state {
    unsigned int mode = KIT_RGBA;
    int x = 0, y = 0, width = 300, height = 300;
    Display* display = nullptr;
    frame_window* frame = nullptr;
    client_view* view = nullptr;
    Fl_Menu_Bar* bar = nullptr;
    std::vector<Fl_Menu_Item> items;
    std::deque<std::string> labels;  // UTF-8 labels; a deque keeps their addresses
    HWND hwnd = nullptr;
    bool minimized = false;
    char keymap[32] = {};
    int keycodes[256] = {};  // per virtual key: 0 not looked up yet, -1 none, else the X key code
    std::chrono::steady_clock::time_point keymap_time;
    int polls_since_clock = polls_per_clock_read;
};

fltk_state fl;

// --- Module functions: input -----------------------------------------------------------------

int vk_from_fltk(int key)
{
    if (key >= 'a' && key <= 'z')
        return key - 'a' + 'A';
    if (key >= '0' && key <= '9')
        return key;
    if (key >= FL_F + 1 && key <= FL_F + 12)
        return VK_F1 + (key - FL_F - 1);
    switch (key) {
    case FL_Escape: return VK_ESCAPE;
    case FL_Enter:
    case FL_KP_Enter: return VK_RETURN;
    case ' ': return VK_SPACE;
    case FL_Left: return VK_LEFT;
    case FL_Up: return VK_UP;
    case FL_Right: return VK_RIGHT;
    case FL_Down: return VK_DOWN;
    case FL_BackSpace: return VK_BACK;
    case FL_Tab: return VK_TAB;
    case FL_Shift_L:
    case FL_Shift_R: return VK_SHIFT;
    case FL_Control_L:
    case FL_Control_R: return VK_CONTROL;
    case FL_Alt_L:
    case FL_Alt_R: return VK_MENU;
    }
    return 0;
}

KeySym keysym_from_vk(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    switch (vk) {
    case VK_ESCAPE: return XK_Escape;
    case VK_RETURN: return XK_Return;
    case VK_SPACE: return XK_space;
    case VK_LEFT: return XK_Left;
    case VK_UP: return XK_Up;
    case VK_RIGHT: return XK_Right;
    case VK_DOWN: return XK_Down;
    case VK_SHIFT: return XK_Shift_L;
    case VK_CONTROL: return XK_Control_L;
    case VK_MENU: return XK_Alt_L;
    }
    return NoSymbol;
}

LPARAM position_lparam()
{
    return MAKELPARAM(Fl::event_x(), Fl::event_y());
}

int on_key(int event)
{
    const int vk = vk_from_fltk(Fl::event_key());
    const bool alt = Fl::event_state(FL_ALT) != 0;
    if (event == FL_KEYUP) {
        if (vk)
            PostMessageA(fl.hwnd, alt ? WM_SYSKEYUP : WM_KEYUP, (WPARAM)vk, 0);
        return alt ? 0 : 1;
    }
    const int character = emul_char_from_utf8(Fl::event_text(), Fl::event_length());
    if (alt) {
        // Alt combinations belong to the menu bar: hand them on to FLTK's shortcut search.
        if (vk)
            PostMessageA(fl.hwnd, WM_SYSKEYDOWN, (WPARAM)vk, 0);
        if (character)
            PostMessageA(fl.hwnd, WM_SYSCHAR, (WPARAM)character, 0);
        return 0;
    }
    if (vk)
        PostMessageA(fl.hwnd, WM_KEYDOWN, (WPARAM)vk, 0);
    if (character)
        PostMessageA(fl.hwnd, WM_CHAR, (WPARAM)character, 0);
    return 1;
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

void menu_callback(Fl_Widget*, void* id)
{
    PostMessageA(fl.hwnd, WM_COMMAND, MAKEWPARAM((WORD)(UINT_PTR)id, 0), 0);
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

// FLTK reads '@' as the start of a symbol and '&' as the mnemonic mark: doubled, each shows as
// itself. Menu labels keep their '&', which means there what it means to Windows.
std::string doubled(const std::string& utf8, const char* marks)
{
    std::string out;
    for (char c : utf8) {
        if (std::strchr(marks, c))
            out += c;
        out += c;
    }
    return out;
}

std::string literal_label(const std::string& utf8)
{
    return doubled(utf8, "&@");
}

std::string literal_symbols(const std::string& utf8)
{
    return doubled(utf8, "@");
}

}  // namespace

void client_view::flush()
{
    if (fl.hwnd)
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
        return on_key(event);
    case FL_PUSH:
        take_focus();
        PostMessageA(fl.hwnd, button_message(Fl::event_button(), true), 0, position_lparam());
        return 1;
    case FL_RELEASE:
        PostMessageA(fl.hwnd, button_message(Fl::event_button(), false), 0, position_lparam());
        return 1;
    case FL_ENTER:
    case FL_LEAVE:
    case FL_MOVE:
    case FL_DRAG:
        return 1;
    }
    return Fl_Gl_Window::handle(event);
}

int frame_window::handle(int event)
{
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
    XSetIOErrorHandler(on_io_error);
    fl_open_display(fl.display);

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
        const KeySym sym = keysym_from_vk(vk);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(fl.display, sym);
        fl.keycodes[vk] = code ? code : -1;
    }
    const int code = fl.keycodes[vk];
    return code > 0 && (fl.keymap[code / 8] & (1 << (code % 8))) != 0;
}

// --- Module functions: menu, icon, boxes -----------------------------------------------------

bool backend_show_menu(HWND, HMENU menu)
{
    if (!fl.frame)
        return false;
    if (!menu) {
        if (fl.bar) {
            fl.frame->remove(fl.bar);
            delete fl.bar;
            fl.bar = nullptr;
            fl.view->resize(0, 0, fl.frame->w(), fl.frame->h());
        }
        return true;
    }
    fl.items.clear();
    fl.labels.clear();
    auto add = [](const std::string& label, Fl_Callback* callback, void* data, int flags) {
        fl.labels.push_back(literal_symbols(emul_to_utf8(label.c_str())));
        Fl_Menu_Item item = {fl.labels.back().c_str(), 0, callback, data, flags, 0, 0, 14, 0};
        fl.items.push_back(item);
    };
    const Fl_Menu_Item end = {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0};
    for (int i = 0; i < emul_menu_count(menu); ++i) {
        const emul_menu_item* entry = emul_menu_item_at(menu, i);
        if (!entry->popup) {
            add(entry->label, menu_callback, (void*)(UINT_PTR)entry->id, 0);
            continue;
        }
        add(entry->label, nullptr, nullptr, FL_SUBMENU);
        for (int j = 0; j < emul_menu_count(entry->popup); ++j) {
            const emul_menu_item* item = emul_menu_item_at(entry->popup, j);
            if (!item->popup)  // our menus have no nested pop-ups
                add(item->label, menu_callback, (void*)(UINT_PTR)item->id, 0);
        }
        fl.items.push_back(end);
    }
    fl.items.push_back(end);

    if (!fl.bar) {
        fl.bar = new Fl_Menu_Bar(0, 0, fl.frame->w(), menu_bar_height);
        fl.bar->visible_focus(0);
        fl.bar->textsize(14);
        fl.frame->add(fl.bar);
        fl.view->resize(0, menu_bar_height, fl.frame->w(), fl.frame->h() - menu_bar_height);
    }
    fl.bar->menu(fl.items.data());
    fl.bar->redraw();
    return true;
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

void backend_message_box(HWND, const std::string& text, const std::string& caption)
{
    if (!fl.frame)
        return;
    const std::string shown = literal_label(text);
    fl_font(FL_HELVETICA, 14);
    int text_w = 0, text_h = 0;
    fl_measure(shown.c_str(), text_w, text_h, 0);
    const int margin = 16, button_w = 88, button_h = 28;
    const int w = std::max(text_w + 2 * margin, button_w + 2 * margin + 80);
    const int h = (text_h > 0 ? text_h + margin : 0) + button_h + 2 * margin;
    const int x = fl.frame->x() + (fl.frame->w() - w) / 2;
    const int y = fl.frame->y() + (fl.frame->h() - h) / 2;

    Fl_Window box(x, y, w, h);
    box.copy_label(caption.c_str());
    Fl_Box message(margin, margin, w - 2 * margin, text_h);
    message.copy_label(shown.c_str());
    message.labelsize(14);
    message.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    Fl_Return_Button ok((w - button_w) / 2, h - margin - button_h, button_w, button_h, "OK");
    ok.callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    box.end();
    box.set_modal();
    box.show();
    ok.take_focus();
    // The owner keeps repainting while the box is open; FLTK gives it no input meanwhile.
    while (box.shown()) {
        emul_serve_pending();
        if (box.shown())
            Fl::wait();
    }
    // Keys go to the client area again, as they went before the box took them.
    if (fl.view && fl.view->shown())
        fl.view->take_focus();
}

void backend_erase(HWND)
{
    if (!fl.view || !fl.view->shown())
        return;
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
    fl.bar = nullptr;
    Fl::check();
}
