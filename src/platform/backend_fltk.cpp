// PLATFORM: X11 through FLTK. The kit's window is a top-level FLTK window holding an OpenGL
// child (the client area) and, once SetMenu attaches one, a menu bar above it.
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
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/gl.h>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/menu_mode.h"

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
    void resize(int x, int y, int w, int h) override;
};

// The menu bar as FLTK draws it, with the menu mode's title highlighted; its input is queued
// for the menu mode, never given to FLTK's own pull-down loop.
class bar_view : public Fl_Menu_Bar {
public:
    bar_view(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}
    void draw() override;
    int handle(int event) override;
    int highlighted = -1;
};

// A message box's window: the keys it gets join the program's queue, where the box takes them
// in order with the keys typed before it opened.
class box_window : public Fl_Window {
public:
    box_window(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {}
    int handle(int event) override;
};

// The box's OK button, drawn as Windows draws a default push button with the focus.
class ok_button : public Fl_Button {
public:
    ok_button(int x, int y, int w, int h, const char* label) : Fl_Button(x, y, w, h, label) {}
    void draw() override;
};

// A pop-up of the menu bar. It only shows the items and queues the input it gets; what it does
// is decided by the menu mode, in queue order.
class key_popup : public Fl_Menu_Window {
public:
    key_popup(int x, int y, int w, int h, const Fl_Menu_Item* items, int count)
        : Fl_Menu_Window(x, y, w, h), items_(items), count_(count)
    {
        end();
        set_override();
        clear_border();
    }
    void draw() override;
    int handle(int event) override;
    void highlight(int item)
    {
        if (item != highlighted_) {
            highlighted_ = item;
            redraw();
        }
    }
    int highlighted() const { return highlighted_; }
    // The item at a point of the screen, or -1.
    int item_at(int x_root, int y_root) const;
    static constexpr int item_height = 22;
    static constexpr int border = 3;

private:
    const Fl_Menu_Item* items_;
    int count_;
    int highlighted_ = -1;
};

// One title of the menu bar: where its items are in the FLTK menu and its mnemonic.
struct bar_entry {
    int title = 0;       // index of the title item
    int count = 0;       // items of its pop-up (0: the title is a command itself)
    int mnemonic = 0;    // lower-case, 0 if none
    int x = 0, width = 0;
};

// The open message box: its button, its system menu and Windows' keyboard move of it.
struct box_record {
    box_window* window = nullptr;
    ok_button* ok = nullptr;
    menu_mode menu;
    key_popup* popup = nullptr;
    bool moving = false;
    int move_from_x = 0, move_from_y = 0;
};

struct fltk_state {
    unsigned int mode = KIT_RGBA;
    int x = 0, y = 0, width = 300, height = 300;
    Display* display = nullptr;
    frame_window* frame = nullptr;
    client_view* view = nullptr;
    bar_view* bar = nullptr;
    std::vector<Fl_Menu_Item> items;
    std::deque<std::string> labels;  // UTF-8 labels; a deque keeps their addresses
    HWND hwnd = nullptr;
    bool minimized = false;
    char keymap[32] = {};
    int keycodes[256] = {};  // per virtual key: 0 not looked up yet, -1 none, else the X key code
    std::chrono::steady_clock::time_point keymap_time;
    int polls_since_clock = polls_per_clock_read;
    std::vector<bar_entry> bar_entries;
    menu_mode menu;
    bool in_menu = false;        // the menu mode's loop runs
    key_popup* popup = nullptr;  // the one open, if any
    int popup_title = -1;
    int system_title = -1;  // the system menu's index in the menu mode's titles
    // The client pixels the open pop-up covers, kept before it mapped (client coordinates).
    Pixmap under = 0;
    GC under_gc = nullptr;
    int under_x = 0, under_y = 0, under_w = 0, under_h = 0;
    bool exposes_served = false;  // the exposes being read now are answered already
    bool box_open = false;
    box_record box;
};

fltk_state fl;

// The window's system menu, labelled as Windows' English one, and the commands of its items.
constexpr int system_item_count = 6;
Fl_Menu_Item system_items[] = {{"&Restore", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"&Move", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"&Size", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"Mi&nimize", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"Ma&ximize", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"&Close", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
const WPARAM system_commands[system_item_count] = {SC_RESTORE, SC_MOVE, SC_SIZE,
                                                  SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};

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

// A key that no widget with the focus took comes round as FL_SHORTCUT (FLTK loses the focus now
// and then when a pop-up closes). It is the client area's all the same, and must not reach the
// menu bar's own shortcut search, whose pull-down loop would take the keys after it.
int stray_key()
{
    if (Fl::modal() && Fl::modal() != fl.frame)
        return 0;
    if (fl.view && fl.view->shown() && !Fl::focus())
        fl.view->take_focus();
    return on_key(FL_KEYBOARD);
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

// A pop-up closed with a command uncovers part of the client area. Its expose is taken at once,
// before the command is served, so that the command's forced repaint of the whole client serves
// it too: one repaint per command.
void take_exposes()
{
    if (!fl.display || !fl.frame)
        return;
    XSync(fl_display, False);
    Fl::check();
    Fl::flush();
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

// WM_NAME and WM_ICON_NAME are of type STRING, Latin-1, for the tools and window managers that
// read no _NET_WM_NAME; FLTK fills them with the UTF-8 bytes. A character beyond Latin-1 (the
// Windows-1252 extras such as the euro sign) shows as '?', as fl_utf8toa gives it.
void set_legacy_name(Fl_Window* window, const std::string& utf8)
{
    if (!window || !window->shown())
        return;
    // Latin-1 is never longer than the UTF-8 it comes from.
    std::string latin1(utf8.size() + 1, '\0');
    latin1.resize(fl_utf8toa(utf8.data(), (unsigned)utf8.size(), &latin1[0], (unsigned)latin1.size()));
    const Window xid = fl_xid(window);
    for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME})
        XChangeProperty(fl_display, xid, property, XA_STRING, 8, PropModeReplace,
                        (const unsigned char*)latin1.data(), (int)latin1.size());
}

// The mnemonic of a label: the letter after a single '&', lower-case; 0 if none.
int mnemonic_of(const char* label)
{
    for (const char* p = label; p && *p; ++p) {
        if (*p != '&')
            continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        const unsigned char c = (unsigned char)p[1];
        return c < 0x80 ? std::tolower(c) : 0;
    }
    return 0;
}

int lower_character(WPARAM character)
{
    return character < 0x80 ? std::tolower((int)character) : (int)character;
}

// Where each title of the bar is, as the bar draws them: from 6 pixels in, each as wide as its
// label and 16 pixels. The menu mode gets the mnemonics.
void find_bar_entries()
{
    fl.bar_entries.clear();
    fl.menu = menu_mode{};
    int x = 6;
    for (int i = 0; i < (int)fl.items.size() && fl.items[i].label();) {
        bar_entry entry;
        entry.title = i;
        entry.mnemonic = mnemonic_of(fl.items[i].label());
        entry.x = x;
        entry.width = fl.items[i].measure(nullptr, fl.bar) + 16;
        x += entry.width;
        menu_title title;
        title.mnemonic = entry.mnemonic;
        if (fl.items[i].submenu()) {
            while (fl.items[i + 1 + entry.count].label()) {
                title.items.push_back(mnemonic_of(fl.items[i + 1 + entry.count].label()));
                ++entry.count;
            }
            i += entry.count + 2;
        } else {
            ++i;
        }
        fl.bar_entries.push_back(entry);
        fl.menu.titles.push_back(title);
    }
    // The window's system menu, with no title on the bar, last in the round.
    menu_title system;
    system.mnemonic = ' ';
    for (int i = 0; i < system_item_count; ++i)
        system.items.push_back(mnemonic_of(system_items[i].label()));
    fl.system_title = (int)fl.menu.titles.size();
    fl.menu.titles.push_back(system);
}

// The client area's place on the screen.
void client_on_screen(int* x, int* y)
{
    *x = fl.frame->x() + fl.view->x();
    *y = fl.frame->y() + fl.view->y();
}

// What lies under a point of the screen, for the menu mode.
menu_hit hit_at(int x_root, int y_root)
{
    if (fl.popup && x_root >= fl.popup->x() && x_root < fl.popup->x() + fl.popup->w() &&
        y_root >= fl.popup->y() && y_root < fl.popup->y() + fl.popup->h())
        return {menu_place::item, fl.popup->item_at(x_root, y_root)};
    if (fl.bar && fl.frame) {
        const int x = x_root - fl.frame->x() - fl.bar->x();
        const int y = y_root - fl.frame->y() - fl.bar->y();
        if (y >= 0 && y < fl.bar->h() && x >= 0 && x < fl.bar->w())
            for (size_t i = 0; i < fl.bar_entries.size(); ++i)
                if (x >= fl.bar_entries[i].x && x < fl.bar_entries[i].x + fl.bar_entries[i].width)
                    return {menu_place::title, (int)i};
    }
    return {};
}

void forget_pixels_under()
{
    if (fl.under)
        XFreePixmap(fl_display, fl.under);
    fl.under = 0;
}

// Keeps the client pixels that a pop-up at this place of the screen will cover.
void keep_pixels_under(int x, int y, int w, int h)
{
    forget_pixels_under();
    if (!fl.view || !fl.view->shown())
        return;
    int cx = 0, cy = 0;
    client_on_screen(&cx, &cy);
    const int left = std::max(x, cx), top = std::max(y, cy);
    const int right = std::min(x + w, cx + fl.view->w()), bottom = std::min(y + h, cy + fl.view->h());
    if (right <= left || bottom <= top)
        return;
    const Window client = fl_xid(fl.view);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(fl_display, client, &attributes))
        return;
    if (!fl.under_gc) {
        fl.under_gc = XCreateGC(fl_display, client, 0, nullptr);
        XSetGraphicsExposures(fl_display, fl.under_gc, False);
    }
    fl.under_x = left - cx;
    fl.under_y = top - cy;
    fl.under_w = right - left;
    fl.under_h = bottom - top;
    fl.under = XCreatePixmap(fl_display, client, (unsigned)fl.under_w, (unsigned)fl.under_h,
                             (unsigned)attributes.depth);
    XCopyArea(fl_display, client, fl.under, fl.under_gc, fl.under_x, fl.under_y,
              (unsigned)fl.under_w, (unsigned)fl.under_h, 0, 0);
}

// Puts the kept pixels back; false if there are none to put (or the client drew since).
bool put_pixels_back()
{
    if (!fl.under || !fl.view || !fl.view->shown())
        return false;
    XCopyArea(fl_display, fl.under, fl_xid(fl.view), fl.under_gc, 0, 0, (unsigned)fl.under_w,
              (unsigned)fl.under_h, fl.under_x, fl.under_y);
    return true;
}

// The size of a pop-up with these items.
void popup_size(const Fl_Menu_Item* items, int count, int* width, int* height)
{
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        int h = 0;
        widest = std::max(widest, items[i].measure(&h, fl.bar));
    }
    *width = widest + 2 * key_popup::border + 16;
    *height = 2 * key_popup::border + count * key_popup::item_height;
}

// Whether the window is maximised, as the window manager keeps it in _NET_WM_STATE.
bool frame_maximized()
{
    const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom vert = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horz = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, fl_xid(fl.frame), state, 0, 32, False, XA_ATOM, &type,
                           &format, &count, &after, &data) != Success || !data)
        return false;
    bool v = false, h = false;
    for (unsigned long i = 0; format == 32 && i < count; ++i) {
        v = v || ((Atom*)data)[i] == vert;
        h = h || ((Atom*)data)[i] == horz;
    }
    XFree(data);
    return v && h;
}

// Greys the system menu's items as Windows does for the window's state: Restore unless it is
// maximised; Move, Size and Maximize while it is.
void grey_system_items()
{
    const bool maximized = frame_maximized();
    const bool greyed[system_item_count] = {!maximized, maximized, maximized, false, maximized,
                                            false};
    std::vector<bool>& flags = fl.menu.titles[fl.system_title].greyed;
    flags.assign(greyed, greyed + system_item_count);
    for (int i = 0; i < system_item_count; ++i)
        system_items[i].flags = greyed[i] ? FL_MENU_INACTIVE : 0;
}

void open_popup(int index)
{
    const bool system = index == fl.system_title;
    const bar_entry entry = system ? bar_entry{} : fl.bar_entries[index];
    if (system)
        grey_system_items();
    const Fl_Menu_Item* items = system ? system_items : &fl.items[entry.title + 1];
    const int count = system ? system_item_count : entry.count;
    int width = 0, height = 0;
    popup_size(items, count, &width, &height);
    // Placed to fit the work area as Windows places it; FLTK, which pushes a window that does
    // not fit in from the edges, then maps it where it was put, and the pixels kept are the
    // ones it covers. The system menu opens at the window's top-left corner, below the icon of
    // a caption if a window manager draws one.
    const menu_rect title =
        system ? menu_rect{fl.frame->x(), fl.frame->y(), 0, 0}
               : menu_rect{fl.frame->x() + fl.bar->x() + entry.x, fl.frame->y() + fl.bar->y(),
                           entry.width, fl.bar->h()};
    menu_rect area;
    Fl::screen_work_area(area.x, area.y, area.width, area.height, title.x, title.y);
    int x = 0, y = 0;
    menu_popup_origin(title, width, height, area, &x, &y);
    keep_pixels_under(x, y, width, height);
    Fl_Group::current(nullptr);
    auto* popup = new key_popup(x, y, width, height, items, count);
    popup->show();
    // No grab of the keyboard, as FLTK's own menus take: keys go to the window under the
    // pointer or with the focus, which queues them in order. The pointer is the menu mode's
    // (run_menu_mode), with the program's own windows getting theirs as usual.
    fl.popup = popup;
    fl.popup_title = index;
}

// Takes the open pop-up away. Without a command, the pixels it covered are put back and the
// exposes that follow are served by them, as Windows serves a menu's: no repaint.
void close_popup(bool restore)
{
    key_popup* popup = fl.popup;
    if (!popup)
        return;
    // Keys and buttons the server sent to the pop-up before it went away are still to be read;
    // FLTK drops events for a window it no longer knows. Off the screen first, so that nothing
    // more comes to it, then read what came, in order, and only then destroy it.
    XUnmapWindow(fl_display, fl_xid(popup));
    const bool restored = restore && put_pixels_back();
    forget_pixels_under();
    XSync(fl_display, False);
    fl.exposes_served = restored;
    Fl::check();
    if (restored)
        Fl::flush();
    fl.exposes_served = false;
    fl.popup = nullptr;
    fl.popup_title = -1;
    popup->hide();
    delete popup;
}

// Shows what the menu mode says: the open pop-up, its highlight and the bar's.
void show_menu_state()
{
    const int wanted = fl.menu.state == menu_state::popup ? fl.menu.title : -1;
    if (fl.popup && fl.popup_title != wanted)
        close_popup(true);
    if (wanted >= 0 && !fl.popup && fl.frame && fl.frame->shown())
        open_popup(wanted);
    if (fl.popup)
        fl.popup->highlight(fl.menu.item);
    const int bar_title = fl.menu.state == menu_state::none ? -1 : fl.menu.title;
    if (fl.bar && fl.bar->highlighted != bar_title) {
        fl.bar->highlighted = bar_title;
        fl.bar->redraw();
    }
}

menu_key menu_key_of(WPARAM vk)
{
    switch (vk) {
    case VK_ESCAPE: return menu_key::escape;
    case VK_RETURN: return menu_key::enter;
    case VK_UP: return menu_key::up;
    case VK_DOWN: return menu_key::down;
    case VK_LEFT: return menu_key::left;
    case VK_RIGHT: return menu_key::right;
    case VK_MENU: return menu_key::alt;
    case VK_F10: return menu_key::f10;
    }
    return menu_key::other;
}

bool is_client_button(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: return true;
    }
    return false;
}

bool is_down(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: return true;
    }
    return false;
}

// The client button message of a button message in screen coordinates.
UINT client_button(UINT message)
{
    switch (message) {
    case WM_NCLBUTTONDOWN: return WM_LBUTTONDOWN;
    case WM_NCLBUTTONUP: return WM_LBUTTONUP;
    case WM_NCRBUTTONDOWN: return WM_RBUTTONDOWN;
    case WM_NCRBUTTONUP: return WM_RBUTTONUP;
    case WM_NCMBUTTONDOWN: return WM_MBUTTONDOWN;
    case WM_NCMBUTTONUP: return WM_MBUTTONUP;
    }
    return WM_NULL;
}

menu_button button_of(UINT message)
{
    switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP: return menu_button::right;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP: return menu_button::middle;
    }
    return menu_button::left;
}

// The menu mode's input in a message; false if the message is none. Pointer positions are
// judged now, when the message is taken, as Windows assigns input to a window.
bool menu_event_of(const MSG& msg, menu_event* event)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: *event = menu_key_down(menu_key_of(msg.wParam)); return true;
    case WM_KEYUP:
    case WM_SYSKEYUP: *event = menu_key_up(menu_key_of(msg.wParam)); return true;
    case WM_CHAR:
    case WM_SYSCHAR:
        *event = menu_character(lower_character(msg.wParam), msg.message == WM_SYSCHAR);
        return true;
    }
    int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
    if (msg.message == WM_MOUSEMOVE || is_client_button(msg.message)) {
        int cx = 0, cy = 0;
        client_on_screen(&cx, &cy);
        x += cx;
        y += cy;
    } else if (msg.message != WM_NCMOUSEMOVE && client_button(msg.message) == WM_NULL) {
        return false;
    }
    const menu_input input = msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE
                                 ? menu_input::pointer_move
                                 : is_down(msg.message) ? menu_input::press : menu_input::release;
    *event = menu_pointer(input, x, y, hit_at(x, y), button_of(msg.message));
    return true;
}

// What ends the menu mode without a command: a minimise or resize, a move, the focus lost.
bool closes_menu(UINT message)
{
    return message == WM_SIZE || message == WM_MOVE || message == WM_KILLFOCUS;
}

bool menu_usable(HWND hwnd)
{
    return fl.frame && fl.bar && fl.frame->shown() && hwnd == fl.hwnd && !fl.box_open &&
           !(Fl::modal() && Fl::modal() != fl.frame);
}

// Ends the menu mode: the pop-up goes (its pixels put back unless a command will repaint), the
// bar loses its highlight, and a chosen command is sent.
void end_menu_mode(HWND hwnd, const menu_outcome& out)
{
    if (fl.menu.state != menu_state::none)
        menu_feed(fl.menu, menu_cancel());
    const bool chosen = out.chosen && IsWindow(hwnd) && fl.frame;
    // A system command repaints nothing of itself: the pixels go back as for no command.
    const bool system = out.chosen_title == fl.system_title;
    const bool had_popup = fl.popup != nullptr;
    close_popup(!chosen || system);
    if (chosen && !system && had_popup)
        take_exposes();
    show_menu_state();
    if (!chosen)
        return;
    if (system) {
        SendMessageA(hwnd, WM_SYSCOMMAND, system_commands[out.chosen_item], 0);
        return;
    }
    const bar_entry& entry = fl.bar_entries[out.chosen_title];
    const int index = out.chosen_item < 0 ? entry.title : entry.title + 1 + out.chosen_item;
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM((WORD)(UINT_PTR)fl.items[index].user_data(), 0), 0);
}

// The menu mode's own loop, as Windows runs one: input is taken from the queue in order, so that
// keys typed ahead act as if typed slowly, and all of it is the menu's; everything else is
// served as usual.
void run_menu_mode(HWND hwnd)
{
    menu_outcome out;
    fl.in_menu = true;
    show_menu_state();
    // A press or release beside the menus that ended the menu mode, to be handled after it as
    // if no menu had been open.
    MSG beside = {};
    // The menu mode has the pointer, as Windows' captures it: a press anywhere beside the
    // program's windows, on the desktop too, reaches it and ends it. The program's own windows
    // get their input as usual.
    const bool grabbed = fl.frame && fl.frame->shown() &&
                         XGrabPointer(fl_display, fl_xid(fl.frame), True,
                                      ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                      GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime) == GrabSuccess;
    while (fl.menu.state != menu_state::none) {
        MSG msg;
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage((int)msg.wParam);
            break;
        }
        menu_event event;
        if (msg.hwnd == hwnd && menu_event_of(msg, &event)) {
            out = menu_feed(fl.menu, event);
            const bool button = event.input == menu_input::press ||
                                event.input == menu_input::release;
            if (button && !out.taken)
                beside = msg;
        } else {
            if (msg.hwnd == hwnd && closes_menu(msg.message))
                menu_feed(fl.menu, menu_cancel());
            DispatchMessageA(&msg);
        }
        if (!IsWindow(hwnd) || !fl.frame) {
            out = menu_outcome{};
            break;
        }
        if (out.chosen)
            break;
        show_menu_state();
    }
    fl.in_menu = false;
    if (grabbed) {
        XUngrabPointer(fl_display, CurrentTime);
        XFlush(fl_display);
    }
    if (fl.frame)
        end_menu_mode(hwnd, out);
    // Next in the queue: the menu's pixels are back before the window gets it.
    if (beside.message != WM_NULL && fl.frame && IsWindow(hwnd))
        emul_put_back_message(beside);
}

// A box's and a pop-up's keys join the program's queue, in order; shortcuts and focus changes
// are none of FLTK's business there.
bool queued_key_event(int event)
{
    switch (event) {
    case FL_KEYBOARD:
    case FL_KEYUP:
        on_key(event);
        return true;
    case FL_SHORTCUT:
    case FL_FOCUS:
    case FL_UNFOCUS:
        return true;
    }
    return false;
}

// Pointer input on the bar or a pop-up, queued in screen coordinates for the menu mode. Moves
// matter to it only while it runs.
void post_pointer(int event)
{
    UINT message = WM_NCMOUSEMOVE;
    if (event == FL_PUSH || event == FL_RELEASE) {
        const bool down = event == FL_PUSH;
        switch (Fl::event_button()) {
        case FL_LEFT_MOUSE: message = down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP; break;
        case FL_RIGHT_MOUSE: message = down ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP; break;
        case FL_MIDDLE_MOUSE: message = down ? WM_NCMBUTTONDOWN : WM_NCMBUTTONUP; break;
        default: return;
        }
    } else if (!fl.in_menu) {
        return;
    }
    PostMessageA(fl.hwnd, message, 0, MAKELPARAM(Fl::event_x_root(), Fl::event_y_root()));
}

}  // namespace

void bar_view::draw()
{
    Fl_Menu_Bar::draw();
    if (highlighted < 0 || highlighted >= (int)fl.bar_entries.size())
        return;
    const bar_entry& entry = fl.bar_entries[highlighted];
    fl.items[entry.title].draw(x() + entry.x, y(), entry.width, h(), this, 1);
}

int bar_view::handle(int event)
{
    switch (event) {
    case FL_ENTER:
    case FL_LEAVE:
        return 1;
    case FL_MOVE:
    case FL_DRAG:
    case FL_PUSH:
    case FL_RELEASE:
        post_pointer(event);
        return 1;
    }
    // Nothing else: FLTK's shortcut search and pull-down loop would take input out of order.
    return 0;
}

int box_window::handle(int event)
{
    // A key that came to the box while FLTK's focus was elsewhere (the owner, mapped again, may
    // have taken it) is the box's all the same, and so are the keys after it, releases too.
    if (event == FL_SHORTCUT) {
        take_focus();
        on_key(FL_KEYBOARD);
        return 1;
    }
    return queued_key_event(event) ? 1 : Fl_Window::handle(event);
}

void key_popup::draw()
{
    fl_draw_box(FL_UP_BOX, 0, 0, w(), h(), FL_BACKGROUND_COLOR);
    for (int i = 0; i < count_; ++i)
        items_[i].draw(border, border + i * item_height, w() - 2 * border, item_height, fl.bar,
                       i == highlighted_ ? 1 : 0);
}

int key_popup::item_at(int x_root, int y_root) const
{
    const int dx = x_root - x() - border, dy = y_root - y() - border;
    if (dx < 0 || dx >= w() - 2 * border || dy < 0 || dy >= count_ * item_height)
        return -1;
    return dy / item_height;
}

int key_popup::handle(int event)
{
    // Keys are queued like any others; the menu loop takes them in order.
    if (queued_key_event(event))
        return 1;
    switch (event) {
    case FL_ENTER:
    case FL_MOVE:
    case FL_DRAG:
    case FL_PUSH:
    case FL_RELEASE:
        // Judged when the menu mode takes it: a click that follows the key that chose an item
        // must reach the window as if the menu had closed already, though the pop-up was still
        // on the screen when it came.
        post_pointer(event);
        return 1;
    case FL_LEAVE:
        return 1;
    }
    return Fl_Menu_Window::handle(event);
}

void client_view::flush()
{
    if (fl.hwnd && !fl.exposes_served)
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
        if (fl.in_menu)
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
    if (pointer && fl.in_menu && !Fl::event_inside(0, 0, w(), h())) {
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
    if (moved && fl.in_menu && fl.hwnd)
        PostMessageA(fl.hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
}

// The focus going to another window closes the menu. With no window manager the focus follows
// the pointer (PointerRoot), and the pointer going onto a pop-up is no loss of it.
int watch_focus(void* event, void*)
{
    const XEvent* e = (const XEvent*)event;
    if (e->type == FocusOut && fl.in_menu && fl.frame && fl.frame->shown() &&
        e->xfocus.window == fl_xid(fl.frame) && e->xfocus.mode == NotifyNormal &&
        e->xfocus.detail != NotifyInferior && e->xfocus.detail != NotifyPointer)
        PostMessageA(fl.hwnd, WM_KILLFOCUS, 0, 0);
    return 0;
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
        const KeySym sym = keysym_from_vk(vk);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(fl.display, sym);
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
            add(entry->label, nullptr, (void*)(UINT_PTR)entry->id, 0);
            continue;
        }
        add(entry->label, nullptr, nullptr, FL_SUBMENU);
        for (int j = 0; j < emul_menu_count(entry->popup); ++j) {
            const emul_menu_item* item = emul_menu_item_at(entry->popup, j);
            if (!item->popup)  // our menus have no nested pop-ups
                add(item->label, nullptr, (void*)(UINT_PTR)item->id, 0);
        }
        fl.items.push_back(end);
    }
    fl.items.push_back(end);

    if (!fl.bar) {
        static bool watching = false;
        if (!watching)
            Fl::add_system_handler(watch_focus, nullptr);
        watching = true;
        fl.bar = new bar_view(0, 0, fl.frame->w(), menu_bar_height);
        fl.bar->visible_focus(0);
        fl.bar->textsize(14);
        fl.frame->add(fl.bar);
        fl.view->resize(0, menu_bar_height, fl.frame->w(), fl.frame->h() - menu_bar_height);
    }
    fl.bar->menu(fl.items.data());
    fl.bar->redraw();
    find_bar_entries();
    return true;
}

void backend_menu_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!menu_usable(hwnd) || fl.in_menu)
        return;
    MSG msg = {};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    menu_event event;
    if (!menu_event_of(msg, &event))
        return;
    const menu_outcome out = menu_feed(fl.menu, event);
    if (out.chosen) {
        end_menu_mode(hwnd, out);
        return;
    }
    if (fl.menu.state != menu_state::none) {
        // Where the pointer rests now is no move: a pop-up mapped under it highlights nothing.
        int x = 0, y = 0;
        Fl::get_mouse(x, y);
        menu_feed(fl.menu, menu_pointer(menu_input::pointer_at, x, y, hit_at(x, y)));
        run_menu_mode(hwnd);
        return;
    }
    // A button the server gave a pop-up that had closed by then, in queue order: the window's,
    // if it is on the window.
    const UINT button = client_button(message);
    if (button != WM_NULL && !out.taken && fl.view) {
        int cx = 0, cy = 0;
        client_on_screen(&cx, &cy);
        const int x = GET_X_LPARAM(lparam) - cx, y = GET_Y_LPARAM(lparam) - cy;
        if (x >= 0 && y >= 0 && x < fl.view->w() && y < fl.view->h())
            SendMessageA(hwnd, button, 0, MAKELPARAM(x, y));
    }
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

namespace {

bool is_key_message(UINT message)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: return true;
    }
    return false;
}

bool is_pointer_message(UINT message)
{
    return message == WM_MOUSEMOVE || is_client_button(message) || message == WM_NCMOUSEMOVE ||
           client_button(message) != WM_NULL;
}

// The box's system menu, as Windows gives a message box one.
Fl_Menu_Item box_system_items[] = {{"&Move", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                                   {"&Close", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                                   {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
constexpr int box_move_item = 0;
// Windows moves a window by 8 pixels a key in its keyboard move.
constexpr int box_move_step = 8;

void close_box_menu()
{
    if (!fl.box.popup)
        return;
    fl.box.popup->hide();
    delete fl.box.popup;
    fl.box.popup = nullptr;
}

// Shows the box's system menu as its menu mode says: below the box's top-left corner, where
// Windows opens it under the caption's icon. Alt alone only highlights that icon, which a box
// without a window manager's caption does not show.
void show_box_menu()
{
    const bool open = fl.box.menu.state == menu_state::popup;
    if (!open) {
        close_box_menu();
        return;
    }
    if (!fl.box.popup) {
        int width = 0, height = 0;
        popup_size(box_system_items, 2, &width, &height);
        Fl_Group::current(nullptr);
        fl.box.popup = new key_popup(fl.box.window->x(), fl.box.window->y(), width, height,
                                     box_system_items, 2);
        fl.box.popup->show();
    }
    fl.box.popup->highlight(fl.box.menu.item);
}

void close_box()
{
    close_box_menu();
    fl.box.window->hide();
}

// Windows' keyboard move: the arrows move the box and the pointer with it, Return keeps where
// it is, Escape puts it back.
void box_move_key(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return;
    box_window* box = fl.box.window;
    int x = box->x(), y = box->y();
    switch (msg.wParam) {
    case VK_LEFT: x -= box_move_step; break;
    case VK_RIGHT: x += box_move_step; break;
    case VK_UP: y -= box_move_step; break;
    case VK_DOWN: y += box_move_step; break;
    case VK_ESCAPE:
        x = fl.box.move_from_x;
        y = fl.box.move_from_y;
        fl.box.moving = false;
        break;
    case VK_RETURN: fl.box.moving = false; break;
    default: return;
    }
    // The pointer goes with the box, as in Windows' keyboard move; keys go on reaching it.
    XWarpPointer(fl_display, None, None, 0, 0, 0, 0, x - box->x(), y - box->y());
    box->position(x, y);
}

// What the box's system menu chose: Move begins a keyboard move, Close closes the box.
void box_command(const menu_outcome& out)
{
    if (!out.chosen)
        return;
    if (out.chosen_item != box_move_item) {
        close_box();
        return;
    }
    fl.box.moving = true;
    fl.box.move_from_x = fl.box.window->x();
    fl.box.move_from_y = fl.box.window->y();
}

// The pointer on the box's system menu works it; beside it, a press closes it. The owner's
// client area takes no pointer input while the box is open.
void box_pointer(const MSG& msg)
{
    if (fl.box.menu.state == menu_state::none || client_button(msg.message) == WM_NULL)
        return;
    const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
    key_popup* popup = fl.box.popup;
    menu_hit hit;
    if (popup && x >= popup->x() && x < popup->x() + popup->w() && y >= popup->y() &&
        y < popup->y() + popup->h())
        hit = {menu_place::item, popup->item_at(x, y)};
    const menu_input input = is_down(msg.message) ? menu_input::press : menu_input::release;
    const menu_outcome out = menu_feed(fl.box.menu, menu_pointer(input, x, y, hit,
                                                                 button_of(msg.message)));
    show_box_menu();
    box_command(out);
}

// A key the box takes from the queue: its system menu's first, then its own. Return, Escape
// and Alt+F4 close it at the press; Space presses the button and closes it at the release, as
// Windows' button clicks when the key comes up.
void box_key(const MSG& msg)
{
    if (fl.box.moving) {
        box_move_key(msg);
        return;
    }
    const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    menu_event event;
    if (menu_event_of(msg, &event)) {
        const menu_outcome out = menu_feed(fl.box.menu, event);
        show_box_menu();
        if (out.taken) {
            box_command(out);
            return;
        }
    }
    const bool closes = down && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE ||
                                 (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4));
    if (closes) {
        close_box();
        // The character of the key that closed it is the box's too.
        const MSG* next = emul_peek_message();
        MSG taken;
        if (next && next->hwnd == fl.hwnd && next->message == WM_CHAR &&
            (next->wParam == '\r' || next->wParam == 27))
            emul_take_message(&taken);
        return;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE && !fl.box.ok->value()) {
        fl.box.ok->value(1);
    } else if ((msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) &&
               msg.wParam == VK_SPACE && fl.box.ok->value()) {
        fl.box.ok->value(0);
        close_box();
    }
}

// Serves the queue while a box is open. Windows gives keys to a window when they are taken from
// the queue, not when they were typed: the keys queued for the program, typed ahead of the box
// or into the window since, are the box's, in order, until one closes it; the rest stay queued
// for the window. Its owner takes no pointer input meanwhile; repaints and the rest are served.
void serve_box_queue(Fl_Window* box)
{
    MSG msg;
    while (box->shown() && emul_take_message(&msg)) {
        if (msg.message == WM_QUIT) {
            emul_put_back_message(msg);  // left for the loop to end on
            return;
        }
        if (msg.hwnd == fl.hwnd && is_key_message(msg.message)) {
            box_key(msg);
            continue;
        }
        if (msg.hwnd == fl.hwnd && is_pointer_message(msg.message)) {
            box_pointer(msg);
            continue;
        }
        DispatchMessageA(&msg);
    }
}

}  // namespace

void ok_button::draw()
{
    // Windows' default push button: a black line round a raised edge, flat and sunken while
    // pressed; the plain label, a pixel down and right when pressed; the dotted focus rectangle.
    const bool pressed = value() != 0;
    fl_color(FL_BLACK);
    fl_rect(x(), y(), w(), h());
    if (pressed) {
        fl_color(FL_DARK2);
        fl_rect(x() + 1, y() + 1, w() - 2, h() - 2);
        fl_color(color());
        fl_rectf(x() + 2, y() + 2, w() - 4, h() - 4);
    } else {
        fl_draw_box(FL_UP_BOX, x() + 1, y() + 1, w() - 2, h() - 2, color());
    }
    const int shift = pressed ? 1 : 0;
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA, 14);
    fl_draw(label(), x() + shift, y() + shift, w(), h(), FL_ALIGN_CENTER, nullptr, 0);
    // Every other pixel, as Windows draws a focus rectangle.
    const int left = x() + 4, top = y() + 4, right = x() + w() - 5, bottom = y() + h() - 5;
    for (int px = left; px <= right; px += 2) {
        fl_point(px, top);
        fl_point(px, bottom);
    }
    for (int py = top; py <= bottom; py += 2) {
        fl_point(left, py);
        fl_point(right, py);
    }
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
    // In the middle of the screen the program's window is on, as Windows places a message box.
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_work_area(sx, sy, sw, sh, fl.frame->x() + fl.frame->w() / 2,
                         fl.frame->y() + fl.frame->h() / 2);
    const int x = sx + (sw - w) / 2;
    const int y = sy + (sh - h) / 2;

    // The menu closes when a box opens.
    if (fl.menu.state != menu_state::none) {
        menu_feed(fl.menu, menu_cancel());
        show_menu_state();
    }
    box_window box(x, y, w, h);
    box.copy_label(caption.c_str());
    Fl_Box message(margin, margin, w - 2 * margin, text_h);
    message.copy_label(shown.c_str());
    message.labelsize(14);
    message.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    ok_button ok((w - button_w) / 2, h - margin - button_h, button_w, button_h, "OK");
    ok.callback([](Fl_Widget*, void*) { close_box(); });
    // The box window takes the keys, not the button: they go through the queue.
    ok.visible_focus(0);
    box.end();
    box.set_modal();
    fl.box = box_record{};
    fl.box.window = &box;
    fl.box.ok = &ok;
    fl.box.menu.titles = {{' ', {mnemonic_of(box_system_items[0].label()),
                                 mnemonic_of(box_system_items[1].label())}, {}}};
    box.show();
    set_legacy_name(&box, caption);
    box.take_focus();
    fl.box_open = true;
    // The owner keeps repainting while the box is open; its input is the box's.
    while (box.shown()) {
        serve_box_queue(&box);
        if (box.shown())
            Fl::wait();
    }
    close_box_menu();
    fl.box = box_record{};
    fl.box_open = false;
    // Keys go to the client area again, as they went before the box took them.
    if (fl.view && fl.view->shown())
        fl.view->take_focus();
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
    fl.bar = nullptr;
    Fl::check();
}
