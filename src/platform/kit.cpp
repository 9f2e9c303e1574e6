// The kit's window procedure, its handler tables and its message loop, over the Windows calls.
// Shared by every backend; each backend creates the window and swaps the buffers.
#include "platform/kit.h"

#include <cstdlib>

#include "platform/backend.h"
#include "platform/key_table.h"

namespace {

constexpr int max_handlers = 64;

struct key_entry {
    int key;
    kit_proc handler;
};
struct mouse_entry {
    int button;
    int mode;
    kit_mouse_proc handler;
};

struct kit_state {
    key_entry keys[max_handlers];
    int key_count;
    mouse_entry mice[max_handlers];
    int mouse_count;
    kit_reshape_proc reshape;
    kit_proc display;
    // The client size of the last picture painted; none before the first.
    bool painted;
    LONG painted_width;
    LONG painted_height;
};

kit_state kit;

// Runs every handler of a key in registration order; true when one ran.
bool run_key(int key)
{
    bool ran = false;
    for (int i = 0; i < kit.key_count; ++i) {
        if (kit.keys[i].key == key) {
            kit.keys[i].handler();
            ran = true;
        }
    }
    return ran;
}

bool run_mouse(int button, int mode, LPARAM lparam)
{
    kit_event_rec event = {};
    event.event = mode;
    event.data[KIT_MOUSE_X] = GET_X_LPARAM(lparam);
    event.data[KIT_MOUSE_Y] = GET_Y_LPARAM(lparam);
    event.data[KIT_MOUSE_STATUS] = button;
    bool ran = false;
    for (int i = 0; i < kit.mouse_count; ++i) {
        if (kit.mice[i].button == button && kit.mice[i].mode == mode) {
            kit.mice[i].handler(&event);
            ran = true;
        }
    }
    return ran;
}

void request_repaint(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, FALSE);
}

// A size change makes Windows erase the client area to the class's black background: Wine 10
// invalidates all of it, with the erase, at every resize. The picture on the screen would be
// black for as long as the new one takes to draw, while the repaint that follows the size change
// covers every pixel anyway. So the erase is left out while the picture on the screen is of
// another size than the client area; an erase at the painted size (a menu command's) still
// fills the client area with the background.
bool erase_skipped_for_resize(HWND hwnd)
{
    RECT client;
    if (!kit.painted || !GetClientRect(hwnd, &client))
        return false;
    return client.right - client.left != kit.painted_width ||
           client.bottom - client.top != kit.painted_height;
}

void kit_escape(void)
{
    DestroyWindow(kit_get_hwnd());
    std::exit(0);
}

}  // namespace

void kit_forget_handlers(void)
{
    kit = kit_state{};
}

void kit_register_escape(void)
{
    kit_key_func(KIT_ESCAPE, kit_escape);
}

void kit_key_func(int key, kit_proc handler)
{
    if (handler && kit.key_count < max_handlers)
        kit.keys[kit.key_count++] = {key, handler};
}

void kit_mouse_func(int button, int mode, kit_mouse_proc handler)
{
    if (handler && kit.mouse_count < max_handlers)
        kit.mice[kit.mouse_count++] = {button, mode, handler};
}

void kit_reshape_func(kit_reshape_proc handler)
{
    kit.reshape = handler;
}

LRESULT CALLBACK kit_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_ERASEBKGND:
        if (erase_skipped_for_resize(hwnd))
            return 1;
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        backend_make_current(hwnd);
        if (kit.display) {
            kit.display();
            RECT client;
            if (GetClientRect(hwnd, &client)) {
                kit.painted = true;
                kit.painted_width = client.right - client.left;
                kit.painted_height = client.bottom - client.top;
            }
        }
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_SIZE:
        backend_make_current(hwnd);
        if (kit.reshape)
            kit.reshape(LOWORD(lparam), HIWORD(lparam));
        request_repaint(hwnd);
        return 0;
    case WM_KEYDOWN:
        if (is_named_vk((int)wparam) && run_key((int)wparam))
            request_repaint(hwnd);
        return 0;
    case WM_CHAR:
        // '%', '&', '\'' and '(' share their codes with the arrow keys, which come from key-down
        // only: typing '&' must not tilt the picture.
        if (wparam > ' ' && !is_named_vk((int)(wparam & 0xff)) && run_key((int)(wparam & 0xff)))
            request_repaint(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        if (run_mouse(KIT_LEFTBUTTON, KIT_MOUSEDOWN, lparam))
            request_repaint(hwnd);
        return 0;
    case WM_RBUTTONDOWN:
        if (run_mouse(KIT_RIGHTBUTTON, KIT_MOUSEDOWN, lparam))
            request_repaint(hwnd);
        return 0;
    case WM_MBUTTONDOWN:
        if (run_mouse(KIT_MIDDLEBUTTON, KIT_MOUSEDOWN, lparam))
            request_repaint(hwnd);
        return 0;
    case WM_LBUTTONUP:
        if (run_mouse(KIT_LEFTBUTTON, KIT_MOUSEUP, lparam))
            request_repaint(hwnd);
        return 0;
    case WM_RBUTTONUP:
        if (run_mouse(KIT_RIGHTBUTTON, KIT_MOUSEUP, lparam))
            request_repaint(hwnd);
        return 0;
    case WM_MBUTTONUP:
        if (run_mouse(KIT_MIDDLEBUTTON, KIT_MOUSEUP, lparam))
            request_repaint(hwnd);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        kit.display = nullptr;
        kit.reshape = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

void kit_loop_start(kit_proc display)
{
    HWND hwnd = kit_get_hwnd();
    kit.display = display;
    RECT client;
    GetClientRect(hwnd, &client);
    backend_make_current(hwnd);
    if (kit.reshape)
        kit.reshape((int)(client.right - client.left), (int)(client.bottom - client.top));
    request_repaint(hwnd);
}

void kit_main_loop(kit_proc display)
{
    if (!IsWindow(kit_get_hwnd()))
        return;
    kit_loop_start(display);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
