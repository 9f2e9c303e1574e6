// The X11 backend's message box: a modal window with the text and an OK button, drawn as
// Windows draws one, with a system menu (Move, Close) and Windows' keyboard move. It takes the
// keys queued for the program, typed ahead of it too, in order, as Windows' boxes do.
#include "platform/fltk_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <algorithm>
#include <string>

#include "platform/backend.h"
#include "platform/backend_fltk.h"
#include "platform/box_queue.h"
#include "platform/fltk_label.h"
#include "platform/fltk_menu.h"

namespace {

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

// The open message box: its window, its button, its queue rule and its system menu's pop-up.
struct box_record {
    box_window* window = nullptr;
    ok_button* ok = nullptr;
    box_queue queue;
    key_popup* popup = nullptr;
    int move_from_x = 0, move_from_y = 0;
    bool open = false;
};

box_record bx;

const fltk_window& win()
{
    return fltk_win();
}

// The box's system menu, as Windows gives a message box one.
Fl_Menu_Item box_system_items[] = {{"&Move", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                                   {"&Close", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                                   {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
void close_box_menu()
{
    if (!bx.popup)
        return;
    bx.popup->hide();
    delete bx.popup;
    bx.popup = nullptr;
}

// Shows the box's system menu as its menu mode says: below the box's top-left corner, where
// Windows opens it under the caption's icon. Alt alone only highlights that icon, which a box
// without a window manager's caption does not show.
void show_box_menu()
{
    const bool open = bx.queue.menu.state == menu_state::popup;
    if (!open) {
        close_box_menu();
        return;
    }
    if (!bx.popup) {
        int width = 0, height = 0;
        popup_size(box_system_items, 2, &width, &height);
        Fl_Group::current(nullptr);
        bx.popup = new key_popup(bx.window->x(), bx.window->y(), width, height,
                                 box_system_items, 2);
        bx.popup->show();
    }
    bx.popup->highlight(bx.queue.menu.item);
}

void close_box()
{
    close_box_menu();
    bx.window->hide();
}

// Moves the box to x, y, and the pointer with it, as in Windows' keyboard move; keys go on
// reaching it.
void move_box(int x, int y)
{
    box_window* box = bx.window;
    XWarpPointer(fl_display, None, None, 0, 0, 0, 0, x - box->x(), y - box->y());
    box->position(x, y);
}

// What the box's system menu makes of a message: a key, or a button on or beside its pop-up.
bool box_menu_input(const MSG& msg, menu_event* event)
{
    if (is_key_message(msg.message))
        return menu_event_of(msg, event);
    if (client_button(msg.message) == WM_NULL)
        return false;
    const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
    key_popup* popup = bx.popup;
    menu_hit hit;
    if (popup && x >= popup->x() && x < popup->x() + popup->w() && y >= popup->y() &&
        y < popup->y() + popup->h())
        hit = {menu_place::item, popup->item_at(x, y)};
    const menu_input input = is_down(msg.message) ? menu_input::press : menu_input::release;
    *event = menu_pointer(input, x, y, hit, button_of(msg.message));
    return true;
}

// Serves the queue while a box is open, by the box's rule (box_queue.h).
void serve_box_queue(Fl_Window* box)
{
    MSG msg;
    while (box->shown() && emul_take_message(&msg)) {
        menu_event event;
        const bool for_menu = msg.hwnd == win().hwnd && box_menu_input(msg, &event);
        // The pointer may hold the button down too, through FLTK's own handling of it.
        bx.queue.pressed = bx.ok->value() != 0;
        const box_outcome out =
            box_queue_take(bx.queue, msg, win().hwnd, for_menu ? &event : nullptr);
        bx.ok->value(bx.queue.pressed ? 1 : 0);
        if (out.menu)
            show_box_menu();
        switch (out.action) {
        case box_action::stop:
            emul_put_back_message(msg);  // left for the loop to end on
            return;
        case box_action::dispatch: DispatchMessageA(&msg); break;
        case box_action::none: break;
        case box_action::press: break;  // drawn pressed
        case box_action::close: {
            close_box();
            const MSG* next = emul_peek_message();
            MSG taken;
            if (next && box_queue_takes_after_close(bx.queue, *next, win().hwnd))
                emul_take_message(&taken);
            break;
        }
        case box_action::start_move:
            bx.move_from_x = bx.window->x();
            bx.move_from_y = bx.window->y();
            break;
        case box_action::move: move_box(bx.window->x() + out.dx, bx.window->y() + out.dy); break;
        case box_action::move_back: move_box(bx.move_from_x, bx.move_from_y); break;
        }
    }
}

}  // namespace

int box_window::handle(int event)
{
    // A key that came to the box while FLTK's focus was elsewhere (the owner, mapped again, may
    // have taken it) is the box's all the same, and so are the keys after it, releases too.
    if (event == FL_SHORTCUT) {
        take_focus();
        post_key(FL_KEYBOARD);
        return 1;
    }
    return queued_key_event(event) ? 1 : Fl_Window::handle(event);
}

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
    if (!win().frame)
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
    Fl::screen_work_area(sx, sy, sw, sh, win().frame->x() + win().frame->w() / 2,
                         win().frame->y() + win().frame->h() / 2);
    const int x = sx + (sw - w) / 2;
    const int y = sy + (sh - h) / 2;

    // The menu closes when a box opens.
    close_menu();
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
    bx = box_record{};
    bx.window = &box;
    bx.ok = &ok;
    bx.queue = box_queue_open(mnemonic_of(box_system_items[0].label()),
                              mnemonic_of(box_system_items[1].label()));
    box.show();
    set_legacy_name(&box, caption);
    box.take_focus();
    bx.open = true;
    // The owner keeps repainting while the box is open; its input is the box's.
    while (box.shown()) {
        serve_box_queue(&box);
        if (box.shown())
            Fl::wait();
    }
    close_box_menu();
    bx = box_record{};
    // Keys go to the client area again, as they went before the box took them.
    if (win().view && win().view->shown())
        win().view->take_focus();
}

bool box_open()
{
    return bx.open;
}
