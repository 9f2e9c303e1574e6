// The X11 backend's menu bar: the bar and its pop-ups as FLTK draws them, the window's system
// menu, and the menu mode's own loop, which takes the input from the queue in order, as Windows
// runs one. The client pixels under a pop-up are kept and put back when it closes without a
// command, as Windows keeps them (CS_SAVEBITS), so that no repaint follows.
#include "platform/fltk_menu.h"

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/backend_fltk.h"
#include "platform/fltk_box.h"
#include "platform/fltk_label.h"
#include "platform/key_table.h"

namespace {

constexpr int menu_bar_height = 25;

// The menu bar as FLTK draws it, with the menu mode's title highlighted; its input is queued
// for the menu mode, never given to FLTK's own pull-down loop.
class bar_view : public Fl_Menu_Bar {
public:
    bar_view(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}
    void draw() override;
    int handle(int event) override;
    int highlighted = -1;
};

// One title of the menu bar: where its items are in the FLTK menu and its mnemonic.
struct bar_entry {
    int title = 0;       // index of the title item
    int count = 0;       // items of its pop-up (0: the title is a command itself)
    int mnemonic = 0;    // lower-case, 0 if none
    int x = 0, width = 0;
};

struct menu_bar_state {
    bar_view* bar = nullptr;
    std::vector<Fl_Menu_Item> items;
    std::deque<std::string> labels;  // UTF-8 labels; a deque keeps their addresses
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
};

menu_bar_state mb;

const fltk_window& win()
{
    return fltk_win();
}

// The window's system menu, labelled as Windows' English one, with its separator before Close,
// and the commands of its items.
constexpr int system_item_count = 7;
Fl_Menu_Item system_items[] = {{"&Restore", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"&Move", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"&Size", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"Mi&nimize", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"Ma&ximize", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {"", 0, nullptr, nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
                               {"&Close", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                               {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
const WPARAM system_commands[system_item_count] = {SC_RESTORE, SC_MOVE,     SC_SIZE, SC_MINIMIZE,
                                                  SC_MAXIMIZE, 0 /* none */, SC_CLOSE};

// A separator of a pop-up: an item without a label, marked as a divider.
bool is_separator(const Fl_Menu_Item& item)
{
    return (item.flags & FL_MENU_DIVIDER) && item.label() && !*item.label();
}

// Windows gives a separator half the height of an item.
int height_of(const Fl_Menu_Item& item)
{
    return is_separator(item) ? key_popup::item_height / 2 : key_popup::item_height;
}

// A pop-up closed with a command uncovers part of the client area. Its expose is taken at once,
// before the command is served, so that the command's forced repaint of the whole client serves
// it too: one repaint per command.
void take_exposes()
{
    if (!win().display || !win().frame)
        return;
    XSync(fl_display, False);
    Fl::check();
    Fl::flush();
}

int lower_character(WPARAM character)
{
    return character < 0x80 ? std::tolower((int)character) : (int)character;
}

// Where each title of the bar is, as the bar draws them: from 6 pixels in, each as wide as its
// label and 16 pixels. The menu mode gets the mnemonics.
void find_bar_entries()
{
    mb.bar_entries.clear();
    mb.menu = menu_mode{};
    int x = 6;
    for (int i = 0; i < (int)mb.items.size() && mb.items[i].label();) {
        bar_entry entry;
        entry.title = i;
        entry.mnemonic = mnemonic_of(mb.items[i].label());
        entry.x = x;
        entry.width = mb.items[i].measure(nullptr, mb.bar) + 16;
        x += entry.width;
        menu_title title;
        title.mnemonic = entry.mnemonic;
        if (mb.items[i].submenu()) {
            while (mb.items[i + 1 + entry.count].label()) {
                title.items.push_back(mnemonic_of(mb.items[i + 1 + entry.count].label()));
                ++entry.count;
            }
            i += entry.count + 2;
        } else {
            ++i;
        }
        mb.bar_entries.push_back(entry);
        mb.menu.titles.push_back(title);
    }
    // The window's system menu, with no title on the bar, last in the round.
    menu_title system;
    system.mnemonic = ' ';
    for (int i = 0; i < system_item_count; ++i) {
        system.items.push_back(mnemonic_of(system_items[i].label()));
        system.separators.push_back(is_separator(system_items[i]));
    }
    mb.system_title = (int)mb.menu.titles.size();
    mb.menu.titles.push_back(system);
}

// What lies under a point of the screen, for the menu mode.
menu_hit hit_at(int x_root, int y_root)
{
    if (mb.popup && x_root >= mb.popup->x() && x_root < mb.popup->x() + mb.popup->w() &&
        y_root >= mb.popup->y() && y_root < mb.popup->y() + mb.popup->h())
        return {menu_place::item, mb.popup->item_at(x_root, y_root)};
    if (mb.bar && win().frame) {
        const int x = x_root - win().frame->x() - mb.bar->x();
        const int y = y_root - win().frame->y() - mb.bar->y();
        if (y >= 0 && y < mb.bar->h() && x >= 0 && x < mb.bar->w())
            for (size_t i = 0; i < mb.bar_entries.size(); ++i)
                if (x >= mb.bar_entries[i].x && x < mb.bar_entries[i].x + mb.bar_entries[i].width)
                    return {menu_place::title, (int)i};
    }
    return {};
}

// Keeps the client pixels that a pop-up at this place of the screen will cover.
void keep_pixels_under(int x, int y, int w, int h)
{
    forget_pixels_under();
    if (!win().view || !win().view->shown())
        return;
    int cx = 0, cy = 0;
    client_on_screen(&cx, &cy);
    const int left = std::max(x, cx), top = std::max(y, cy);
    const int right = std::min(x + w, cx + win().view->w()), bottom = std::min(y + h, cy + win().view->h());
    if (right <= left || bottom <= top)
        return;
    const Window client = fl_xid(win().view);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(fl_display, client, &attributes))
        return;
    if (!mb.under_gc) {
        mb.under_gc = XCreateGC(fl_display, client, 0, nullptr);
        XSetGraphicsExposures(fl_display, mb.under_gc, False);
    }
    mb.under_x = left - cx;
    mb.under_y = top - cy;
    mb.under_w = right - left;
    mb.under_h = bottom - top;
    mb.under = XCreatePixmap(fl_display, client, (unsigned)mb.under_w, (unsigned)mb.under_h,
                             (unsigned)attributes.depth);
    XCopyArea(fl_display, client, mb.under, mb.under_gc, mb.under_x, mb.under_y,
              (unsigned)mb.under_w, (unsigned)mb.under_h, 0, 0);
}

// Puts the kept pixels back; false if there are none to put (or the client drew since).
bool put_pixels_back()
{
    if (!mb.under || !win().view || !win().view->shown())
        return false;
    XCopyArea(fl_display, mb.under, fl_xid(win().view), mb.under_gc, 0, 0, (unsigned)mb.under_w,
              (unsigned)mb.under_h, mb.under_x, mb.under_y);
    return true;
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
    if (XGetWindowProperty(fl_display, fl_xid(win().frame), state, 0, 32, False, XA_ATOM, &type,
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
                                            false, false};
    std::vector<bool>& flags = mb.menu.titles[mb.system_title].greyed;
    flags.assign(greyed, greyed + system_item_count);
    for (int i = 0; i < system_item_count; ++i)
        if (!is_separator(system_items[i]))
            system_items[i].flags = greyed[i] ? FL_MENU_INACTIVE : 0;
}

void open_popup(int index)
{
    const bool system = index == mb.system_title;
    const bar_entry entry = system ? bar_entry{} : mb.bar_entries[index];
    if (system)
        grey_system_items();
    const Fl_Menu_Item* items = system ? system_items : &mb.items[entry.title + 1];
    const int count = system ? system_item_count : entry.count;
    int width = 0, height = 0;
    popup_size(items, count, &width, &height);
    // Placed to fit the work area as Windows places it; FLTK, which pushes a window that does
    // not fit in from the edges, then maps it where it was put, and the pixels kept are the
    // ones it covers. The system menu opens at the window's top-left corner, below the icon of
    // a caption if a window manager draws one.
    const menu_rect title =
        system ? menu_rect{win().frame->x(), win().frame->y(), 0, 0}
               : menu_rect{win().frame->x() + mb.bar->x() + entry.x, win().frame->y() + mb.bar->y(),
                           entry.width, mb.bar->h()};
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
    mb.popup = popup;
    mb.popup_title = index;
}

// Takes the open pop-up away. Without a command, the pixels it covered are put back and the
// exposes that follow are served by them, as Windows serves a menu's: no repaint.
void close_popup(bool restore)
{
    key_popup* popup = mb.popup;
    if (!popup)
        return;
    // Keys and buttons the server sent to the pop-up before it went away are still to be read;
    // FLTK drops events for a window it no longer knows. Off the screen first, so that nothing
    // more comes to it, then read what came, in order, and only then destroy it.
    XUnmapWindow(fl_display, fl_xid(popup));
    const bool restored = restore && put_pixels_back();
    forget_pixels_under();
    XSync(fl_display, False);
    mb.exposes_served = restored;
    Fl::check();
    if (restored)
        Fl::flush();
    mb.exposes_served = false;
    mb.popup = nullptr;
    mb.popup_title = -1;
    popup->hide();
    delete popup;
}

// Shows what the menu mode says: the open pop-up, its highlight and the bar's.
void show_menu_state()
{
    const int wanted = mb.menu.state == menu_state::popup ? mb.menu.title : -1;
    if (mb.popup && mb.popup_title != wanted)
        close_popup(true);
    if (wanted >= 0 && !mb.popup && win().frame && win().frame->shown())
        open_popup(wanted);
    if (mb.popup)
        mb.popup->highlight(mb.menu.item);
    const int bar_title = mb.menu.state == menu_state::none ? -1 : mb.menu.title;
    if (mb.bar && mb.bar->highlighted != bar_title) {
        mb.bar->highlighted = bar_title;
        mb.bar->redraw();
    }
}

// What ends the menu mode without a command: a minimise or resize, a move, the focus lost.
bool closes_menu(UINT message)
{
    return message == WM_SIZE || message == WM_MOVE || message == WM_KILLFOCUS;
}

bool menu_usable(HWND hwnd)
{
    return win().frame && mb.bar && win().frame->shown() && hwnd == win().hwnd && !box_open() &&
           !(Fl::modal() && Fl::modal() != win().frame);
}

// Ends the menu mode: the pop-up goes (its pixels put back unless a command will repaint), the
// bar loses its highlight, and a chosen command is sent.
void end_menu_mode(HWND hwnd, const menu_outcome& out)
{
    if (mb.menu.state != menu_state::none)
        menu_feed(mb.menu, menu_cancel());
    const bool chosen = out.chosen && IsWindow(hwnd) && win().frame;
    // A system command repaints nothing of itself: the pixels go back as for no command.
    const bool system = out.chosen_title == mb.system_title;
    const bool had_popup = mb.popup != nullptr;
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
    const bar_entry& entry = mb.bar_entries[out.chosen_title];
    const int index = out.chosen_item < 0 ? entry.title : entry.title + 1 + out.chosen_item;
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM((WORD)(UINT_PTR)mb.items[index].user_data(), 0), 0);
}

// The menu mode's own loop, as Windows runs one: input is taken from the queue in order, so that
// keys typed ahead act as if typed slowly, and all of it is the menu's; everything else is
// served as usual.
void run_menu_mode(HWND hwnd)
{
    menu_outcome out;
    mb.in_menu = true;
    show_menu_state();
    // A press or release beside the menus that ended the menu mode, to be handled after it as
    // if no menu had been open.
    MSG beside = {};
    // The menu mode has the pointer, as Windows' captures it: a press anywhere beside the
    // program's windows, on the desktop too, reaches it and ends it. The program's own windows
    // get their input as usual.
    const bool grabbed = win().frame && win().frame->shown() &&
                         XGrabPointer(fl_display, fl_xid(win().frame), True,
                                      ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                      GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime) == GrabSuccess;
    while (mb.menu.state != menu_state::none) {
        MSG msg;
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage((int)msg.wParam);
            break;
        }
        menu_event event;
        if (msg.hwnd == hwnd && menu_event_of(msg, &event)) {
            out = menu_feed(mb.menu, event);
            const bool button = event.input == menu_input::press ||
                                event.input == menu_input::release;
            if (button && !out.taken)
                beside = msg;
        } else {
            if (msg.hwnd == hwnd && closes_menu(msg.message))
                menu_feed(mb.menu, menu_cancel());
            DispatchMessageA(&msg);
        }
        if (!IsWindow(hwnd) || !win().frame) {
            out = menu_outcome{};
            break;
        }
        if (out.chosen)
            break;
        show_menu_state();
    }
    mb.in_menu = false;
    if (grabbed) {
        XUngrabPointer(fl_display, CurrentTime);
        XFlush(fl_display);
    }
    if (win().frame)
        end_menu_mode(hwnd, out);
    // Next in the queue: the menu's pixels are back before the window gets it.
    if (beside.message != WM_NULL && win().frame && IsWindow(hwnd))
        emul_put_back_message(beside);
}

// The focus going to another window closes the menu. With no window manager the focus follows
// the pointer (PointerRoot), and the pointer going onto a pop-up is no loss of it.
int watch_focus(void* event, void*)
{
    const XEvent* e = (const XEvent*)event;
    if (e->type == FocusOut && mb.in_menu && win().frame && win().frame->shown() &&
        e->xfocus.window == fl_xid(win().frame) && e->xfocus.mode == NotifyNormal &&
        e->xfocus.detail != NotifyInferior && e->xfocus.detail != NotifyPointer)
        PostMessageA(win().hwnd, WM_KILLFOCUS, 0, 0);
    return 0;
}

}  // namespace

void forget_pixels_under()
{
    if (mb.under)
        XFreePixmap(fl_display, mb.under);
    mb.under = 0;
}

// The size of a pop-up with these items.
void popup_size(const Fl_Menu_Item* items, int count, int* width, int* height)
{
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        int h = 0;
        widest = std::max(widest, items[i].measure(&h, mb.bar));
    }
    *width = widest + 2 * key_popup::border + 16;
    *height = 2 * key_popup::border;
    for (int i = 0; i < count; ++i)
        *height += height_of(items[i]);
}

// The menu mode's input in a message; false if the message is none. Pointer positions are
// judged now, when the message is taken, as Windows assigns input to a window.
bool menu_event_of(const MSG& msg, menu_event* event)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: *event = menu_key_down(menu_key_of_vk((int)msg.wParam)); return true;
    case WM_KEYUP:
    case WM_SYSKEYUP: *event = menu_key_up(menu_key_of_vk((int)msg.wParam)); return true;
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

// A box's and a pop-up's keys join the program's queue, in order; shortcuts and focus changes
// are none of FLTK's business there.
bool queued_key_event(int event)
{
    switch (event) {
    case FL_KEYBOARD:
    case FL_KEYUP:
        post_key(event);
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
    } else if (!mb.in_menu) {
        return;
    }
    PostMessageA(win().hwnd, message, 0, MAKELPARAM(Fl::event_x_root(), Fl::event_y_root()));
}

bool menu_running()
{
    return mb.in_menu;
}

void close_menu()
{
    if (mb.menu.state != menu_state::none) {
        menu_feed(mb.menu, menu_cancel());
        show_menu_state();
    }
}

bool exposes_served()
{
    return mb.exposes_served;
}

void forget_menu_bar()
{
    mb.bar = nullptr;  // a child of the frame, deleted with it
}

void bar_view::draw()
{
    Fl_Menu_Bar::draw();
    if (highlighted < 0 || highlighted >= (int)mb.bar_entries.size())
        return;
    const bar_entry& entry = mb.bar_entries[highlighted];
    mb.items[entry.title].draw(x() + entry.x, y(), entry.width, h(), this, 1);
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

void key_popup::draw()
{
    fl_draw_box(FL_UP_BOX, 0, 0, w(), h(), FL_BACKGROUND_COLOR);
    for (int i = 0, y = border; i < count_; y += height_of(items_[i]), ++i) {
        if (!is_separator(items_[i])) {
            items_[i].draw(border, y, w() - 2 * border, item_height, mb.bar,
                           i == highlighted_ ? 1 : 0);
            continue;
        }
        // As Windows draws a separator: an etched line across the middle, the shadow's grey
        // over the highlight's white, a pixel in from each side.
        const int middle = y + height_of(items_[i]) / 2, left = border + 1,
                  right = w() - border - 2;
        fl_color(fl_rgb_color(128, 128, 128));
        fl_line(left, middle - 1, right, middle - 1);
        fl_color(fl_rgb_color(255, 255, 255));
        fl_line(left, middle, right, middle);
    }
}

int key_popup::item_at(int x_root, int y_root) const
{
    const int dx = x_root - x() - border, dy = y_root - y() - border;
    if (dx < 0 || dx >= w() - 2 * border || dy < 0)
        return -1;
    for (int i = 0, top = 0; i < count_; top += height_of(items_[i]), ++i)
        if (dy < top + height_of(items_[i]))
            return i;
    return -1;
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


bool backend_show_menu(HWND, HMENU menu)
{
    if (!win().frame)
        return false;
    if (!menu) {
        if (mb.bar) {
            win().frame->remove(mb.bar);
            delete mb.bar;
            mb.bar = nullptr;
            win().view->resize(0, 0, win().frame->w(), win().frame->h());
        }
        return true;
    }
    mb.items.clear();
    mb.labels.clear();
    auto add = [](const std::string& label, Fl_Callback* callback, void* data, int flags) {
        mb.labels.push_back(literal_symbols(emul_to_utf8(label.c_str())));
        Fl_Menu_Item item = {mb.labels.back().c_str(), 0, callback, data, flags, 0, 0, 14, 0};
        mb.items.push_back(item);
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
        mb.items.push_back(end);
    }
    mb.items.push_back(end);

    if (!mb.bar) {
        static bool watching = false;
        if (!watching)
            Fl::add_system_handler(watch_focus, nullptr);
        watching = true;
        mb.bar = new bar_view(0, 0, win().frame->w(), menu_bar_height);
        mb.bar->visible_focus(0);
        mb.bar->textsize(14);
        win().frame->add(mb.bar);
        win().view->resize(0, menu_bar_height, win().frame->w(), win().frame->h() - menu_bar_height);
    }
    mb.bar->menu(mb.items.data());
    mb.bar->redraw();
    find_bar_entries();
    return true;
}

void backend_menu_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!menu_usable(hwnd) || mb.in_menu)
        return;
    MSG msg = {};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    menu_event event;
    if (!menu_event_of(msg, &event))
        return;
    const menu_outcome out = menu_feed(mb.menu, event);
    if (out.chosen) {
        end_menu_mode(hwnd, out);
        return;
    }
    if (mb.menu.state != menu_state::none) {
        // Where the pointer rests now is no move: a pop-up mapped under it highlights nothing.
        int x = 0, y = 0;
        Fl::get_mouse(x, y);
        menu_feed(mb.menu, menu_pointer(menu_input::pointer_at, x, y, hit_at(x, y)));
        run_menu_mode(hwnd);
        return;
    }
    // A button the server gave a pop-up that had closed by then, in queue order: the window's,
    // if it is on the window.
    const UINT button = client_button(message);
    if (button != WM_NULL && !out.taken && win().view) {
        int cx = 0, cy = 0;
        client_on_screen(&cx, &cy);
        const int x = GET_X_LPARAM(lparam) - cx, y = GET_Y_LPARAM(lparam) - cy;
        if (x >= 0 && y >= 0 && x < win().view->w() && y < win().view->h())
            SendMessageA(hwnd, button, 0, MAKELPARAM(x, y));
    }
}
