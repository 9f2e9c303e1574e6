// Inside the platform layer: what the kit and the emulated Windows calls need from the backend
// that owns the screen, and what the emulation offers the backends. Only the kit, the emulation
// and the backends include this; a program that drives the offscreen window has offscreen.h.
#pragma once

#include <string>

#include "platform/kit.h"
#include "platform/loop.h"
#include "platform/winapi.h"

// --- kit.cpp, for every backend -------------------------------------------------------------
// Drops every registered handler, for a backend that makes its window anew.
void kit_forget_handlers(void);
// Registers the kit's own Escape handler; kit_init_window calls it before any other key.
void kit_register_escape(void);
// Makes the window's OpenGL context current before a handler draws or sets the viewport.
void backend_make_current(HWND hwnd);

#ifndef _WIN32
// --- the screen backend, called by the emulation (winapi_emul.cpp) ---------------------------
// Gathers what the screen has to say and posts it as messages; waits for something if block.
void backend_wait(bool block);
// Shows menu as the window's menu bar (nullptr removes it); false if it cannot.
bool backend_show_menu(HWND hwnd, HMENU menu);
// Shows the class icon in the window's frame (nullptr: the default).
void backend_show_icon(HWND hwnd, HICON icon);
// The input Windows' default window procedure gives the menu bar (Alt, F10, Alt and a character,
// pointer input on the bar and the menus): may start the menu mode, which then runs until an
// item is chosen (its WM_COMMAND is sent) or the menu is closed.
void backend_menu_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// A command of the window's system menu other than SC_CLOSE (SC_MOVE, SC_SIZE, SC_MINIMIZE,
// SC_MAXIMIZE, SC_RESTORE), asked of the window manager, as Windows' default window procedure
// carries it out.
void backend_system_command(HWND hwnd, WPARAM command);
// Modal box with an OK button, UTF-8 texts; returns when the user has closed it.
void backend_message_box(HWND owner, const std::string& text, const std::string& caption);
// Whether the key is down at this moment.
bool backend_key_down(int vk);
// Fills the client area with the class background, black.
void backend_erase(HWND hwnd);
// Whether this CreateMenu or CreatePopupMenu is to fail, as Windows' fail when the system is out
// of resources: never on a screen; on the offscreen backend when a test asks (offscreen.h).
bool backend_menu_creation_fails(void);
// Takes the window off the screen and releases its OpenGL context.
void backend_destroy(HWND hwnd);

// --- the emulation, for the backends -------------------------------------------------------
struct emul_menu_item {
    UINT flags;
    UINT id;
    HMENU popup;        // for MF_POPUP
    std::string label;  // Windows-1252, "&" marks the mnemonic
};
HWND emul_create_window(int client_width, int client_height, void* backend_window);
void* emul_backend_window(HWND hwnd);
// The window's size changed on screen: records it and posts WM_SIZE if it differs.
void emul_client_resized(HWND hwnd, int width, int height, int kind);
// Number of items of a menu and one of them, for a backend that shows it.
int emul_menu_count(HMENU menu);
const emul_menu_item* emul_menu_item_at(HMENU menu, int index);
// The icon's pixels at 32 x 32, ARGB, row by row from the top; nullptr if it has no such size.
const unsigned int* emul_icon_pixels(HICON icon, int* width, int* height);
// The next queued message, or a due repaint, without waiting; false if there is none.
bool emul_take_message(MSG* msg);
// Puts a message taken back at the head of the queue.
void emul_put_back_message(const MSG& msg);
// The queued message that would be taken next, or nullptr; a due repaint is not shown.
const MSG* emul_peek_message(void);
// Keeps large blocks that are freed and taken again in the heap. Software OpenGL (llvmpipe)
// takes and frees buffers of a few hundred kilobytes for every frame; handed back to the system
// each time, they cost a page fault per page on the next frame, which trebles a picture's time.
void emul_keep_freed_memory(void);
// Windows-1252 to UTF-8; a byte that has no character becomes U+FFFD.
std::string emul_to_utf8(const char* cp1252);
// UTF-8 to one Windows-1252 byte; 0 when the text is not one such character.
int emul_char_from_utf8(const char* utf8, int length);
#endif
