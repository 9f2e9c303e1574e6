// Inside the X11 backend: the menu bar, its pop-ups and the menu mode's loop (fltk_menu.cpp), for
// the window (backend_fltk.cpp) and the message box (fltk_box.cpp), whose system menu is a pop-up
// of the same kind.
#pragma once

#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Menu_Window.H>

#include "platform/menu_mode.h"
#include "platform/message_kind.h"
#include "platform/winapi.h"

// A pop-up of the menu bar or of a box's system menu. It only shows the items and queues the
// input it gets; what it does is decided by the menu mode, in queue order.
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

// The size of a pop-up with these items.
void popup_size(const Fl_Menu_Item* items, int count, int* width, int* height);

// The menu mode's input in a message; false if the message is none. Pointer positions are
// judged now, when the message is taken, as Windows assigns input to a window.
bool menu_event_of(const MSG& msg, menu_event* event);

// A box's and a pop-up's keys join the program's queue, in order; shortcuts and focus changes
// are none of FLTK's business there. True if the event was one of those.
bool queued_key_event(int event);
// Pointer input FLTK is delivering to the bar, a pop-up or (while the menu mode runs) the frame,
// queued in screen coordinates for the menu mode.
void post_pointer(int event);

// The menu mode's loop runs.
bool menu_running();
// Ends the menu mode without a command, as a box opening does.
void close_menu();
// The pixels kept under a pop-up are old: the client area was drawn or erased since.
void forget_pixels_under();
// The exposes being read now are served already by pixels put back: no repaint for them.
bool exposes_served();
// The window and its menu bar were destroyed.
void forget_menu_bar();
