// PLATFORM: Windows, raw Win32 and WGL. The kit's window is a top-level window of the class
// "tkLibWClass", whose window procedure is the kit's own (kit_wnd_proc); Windows itself delivers
// its messages, menus, icon and message boxes, and WGL draws into its client area.
//
// Implemented: window class with the standard application icon and a black background brush (no
// CS_DBLCLKS: a double click is two button-downs); window with its ANSI title, top-left corner at
// the position asked for and a client area of the size asked for; double-buffered RGBA pixel
// format with a 16-bit depth buffer; WGL context current on the creating thread; the kit's Escape
// handler; buffer swap; native window handle. Keys, Alt combinations for the menu bar, buttons,
// sizes and repaints are Windows' own messages, turned into handler calls by kit.cpp.
// LIMITATIONS: one window; colour-index mode (KIT_INDEX) gets an index pixel format but no
// palette; a failed step is reported in a box and ends the process with exit code 1.
// POSSIBLE IMPROVEMENTS: release the context from the window's own WM_DESTROY rather than at exit.
// DEPENDENCIES: user32, gdi32, opengl32.
#include <windows.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"

namespace {

// --- Types and structures --------------------------------------------------------------------

constexpr const char* class_name = "tkLibWClass";
// WS_CLIP*: WGL needs the client area free of children and siblings to draw into it.
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;

struct win32_state {
    unsigned int mode = KIT_RGBA;
    int x = 0, y = 0, width = 300, height = 300;
    HINSTANCE instance = nullptr;
    HWND hwnd = nullptr;
    HDC hdc = nullptr;
    HGLRC context = nullptr;
    bool release_at_exit = false;
};

win32_state w32;

void release_context(void)
{
    if (!w32.context)
        return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(w32.context);
    w32.context = nullptr;
}

// Every way out of the process passes here, the kit's Escape handler's std::exit(0) included.
void release_at_exit(void)
{
    release_context();
    w32.hdc = nullptr;
    w32.hwnd = nullptr;
}

// Reports the step that failed, takes down what was made and ends the process: without a window
// nothing would ever end the kit's loop.
[[noreturn]] void fail(const char* step)
{
    const DWORD error = GetLastError();
    char text[256];
    std::snprintf(text, sizeof text, "Fraktale cannot start: %s failed (error %lu).", step,
                  (unsigned long)error);
    MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONERROR);
    release_context();
    if (w32.hwnd) {
        if (w32.hdc)
            ReleaseDC(w32.hwnd, w32.hdc);
        DestroyWindow(w32.hwnd);
    }
    w32.hdc = nullptr;
    w32.hwnd = nullptr;
    std::exit(1);
}

bool register_class(void)
{
    WNDCLASSA wc = {};
    // CS_OWNDC: the device context, and with it the pixel format, lasts as long as the window.
    // No CS_HREDRAW or CS_VREDRAW: they would erase the whole client area to black at every
    // size change, and the picture would be gone until the slow repaint swaps the new one in.
    // The kit repaints on a size change without erasing, and WGL does not need them.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = kit_wnd_proc;
    wc.hInstance = w32.instance;
    wc.hIcon = LoadIconA(nullptr, (LPCSTR)IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = class_name;
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Asks for the format of the display mode and checks that the one granted has what was asked for.
bool choose_pixel_format(HDC hdc)
{
    const bool index = (w32.mode & KIT_INDEX) != 0;
    const bool want_double = (w32.mode & KIT_DOUBLE) != 0;
    const BYTE want_depth = (w32.mode & KIT_DEPTH16) ? 16 : 0;

    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (want_double ? PFD_DOUBLEBUFFER : 0);
    pfd.iPixelType = index ? PFD_TYPE_COLORINDEX : PFD_TYPE_RGBA;
    pfd.cColorBits = index ? 8 : 24;
    pfd.cDepthBits = want_depth;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(hdc, &pfd);
    if (format == 0)
        return false;

    // ChoosePixelFormat hands back the nearest format, which may lack what the kit promises.
    PIXELFORMATDESCRIPTOR granted = {};
    if (!DescribePixelFormat(hdc, format, sizeof granted, &granted))
        return false;
    if (want_double && !(granted.dwFlags & PFD_DOUBLEBUFFER))
        return false;
    if (granted.cDepthBits < want_depth)
        return false;
    if (granted.iPixelType != pfd.iPixelType || !(granted.dwFlags & PFD_SUPPORT_OPENGL))
        return false;
    return SetPixelFormat(hdc, format, &granted) != FALSE;
}

}  // namespace

// --- Module functions: window ----------------------------------------------------------------

void kit_init_display_mode(unsigned int mode)
{
    w32.mode = mode;
}

void kit_init_position(int x, int y, int width, int height)
{
    w32.x = x;
    w32.y = y;
    w32.width = width;
    w32.height = height;
}

int kit_init_window(const char* title)
{
    w32.instance = GetModuleHandleA(nullptr);
    if (!register_class())
        fail("RegisterClass (window class \"tkLibWClass\")");

    // The position is the window's top-left corner; the size asked for is the client area's.
    RECT frame = {0, 0, w32.width, w32.height};
    if (!AdjustWindowRect(&frame, window_style, FALSE))
        fail("AdjustWindowRect");
    w32.hwnd = CreateWindowA(class_name, title, window_style, w32.x, w32.y,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             w32.instance, nullptr);
    if (!w32.hwnd)
        fail("CreateWindow");

    w32.hdc = GetDC(w32.hwnd);
    if (!w32.hdc)
        fail("GetDC");
    if (!choose_pixel_format(w32.hdc))
        fail("ChoosePixelFormat (double-buffered RGBA with a 16-bit depth buffer)");
    w32.context = wglCreateContext(w32.hdc);
    if (!w32.context)
        fail("wglCreateContext");
    if (!wglMakeCurrent(w32.hdc, w32.context))
        fail("wglMakeCurrent");
    if (!w32.release_at_exit) {
        std::atexit(release_at_exit);
        w32.release_at_exit = true;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    // Shown only now, with its context in place: the kit's loop paints its first frame.
    ShowWindow(w32.hwnd, SW_SHOW);
    kit_register_escape();
    return 1;
}

void kit_swap_buffers(void)
{
    if (w32.hdc && w32.context)
        SwapBuffers(w32.hdc);
}

HWND kit_get_hwnd(void)
{
    return w32.hwnd;
}

void backend_make_current(HWND hwnd)
{
    // Messages also arrive while the window is being made, before its context exists.
    if (hwnd == w32.hwnd && w32.context && wglGetCurrentContext() != w32.context)
        wglMakeCurrent(w32.hdc, w32.context);
}

// --- Module functions: events ----------------------------------------------------------------
// Windows' own: GetMessageA, TranslateMessage (which makes WM_CHAR and, with Alt, WM_SYSCHAR) and
// DispatchMessageA in kit.cpp's loop; kit_wnd_proc leaves WM_SYSKEYDOWN, WM_SYSCHAR and
// WM_COMMAND to DefWindowProcA, which opens the menu bar. GetAsyncKeyState is the system's.

// --- Module functions: menu, icon, boxes -----------------------------------------------------
// Windows' own: SetMenu, SetClassLongPtrA, SetWindowLongPtrA, MessageBoxA act on the window made
// here directly.
