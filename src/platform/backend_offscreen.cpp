// PLATFORM: offscreen. The kit's window is an OSMesa colour buffer in memory; nothing is shown.
// For in-process tests and the exerciser: input arrives as posted messages, and what a person
// does (hold a key, answer a box, resize) is set through offscreen.h.
//
// Implemented: window and context, client size and resize, menu bar (as a fixed height taken from
// the client area), class icon, message boxes (answered by a callback), key state, erase.
// LIMITATIONS: one window at a time; "double buffering" is a single buffer, so a swap shows what
// was drawn and a read-back sees the frame as drawn.
// DEPENDENCIES: OSMesa (link it alone, without libGL).
#include <GL/osmesa.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/backend.h"
#include "platform/offscreen.h"

namespace {

constexpr int menu_bar_height = 25;

struct offscreen_state {
    // Types and structures
    unsigned int mode = KIT_RGBA;
    int x = 0, y = 0, width = 300, height = 300;
    OSMesaContext context = nullptr;
    std::vector<unsigned char> pixels;
    int buffer_width = 0, buffer_height = 0;
    HWND hwnd = nullptr;
    bool has_menu = false;
    const unsigned int* icon = nullptr;
    int icon_width = 0, icon_height = 0;
    bool keys[256] = {};
    long escape_countdown = -1;
    long escape_polls = 0;
    long swaps = 0;
    std::vector<offscreen_box> boxes;
    std::function<void(const offscreen_box&)> answer;
};

offscreen_state os;

bool attach_buffer(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    os.pixels.assign((size_t)width * (size_t)height * 4, 0);
    os.buffer_width = width;
    os.buffer_height = height;
    return OSMesaMakeCurrent(os.context, os.pixels.data(), GL_UNSIGNED_BYTE, width, height);
}

void release(void)
{
    if (os.context) {
        OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
        OSMesaDestroyContext(os.context);
        os.context = nullptr;
    }
}

}  // namespace

// --- Module functions: window ----------------------------------------------------------------

void kit_init_display_mode(unsigned int mode)
{
    os.mode = mode;
}

void kit_init_position(int x, int y, int width, int height)
{
    os.x = x;
    os.y = y;
    os.width = width;
    os.height = height;
}

int kit_init_window(const char*)
{
    emul_keep_freed_memory();
    if (os.hwnd && IsWindow(os.hwnd))
        DestroyWindow(os.hwnd);
    kit_forget_handlers();
    emul_discard_messages();
    const GLenum format = (os.mode & KIT_INDEX) ? OSMESA_COLOR_INDEX : OSMESA_RGBA;
    const GLint depth = (os.mode & KIT_DEPTH16) ? 16 : 0;
    os.context = OSMesaCreateContextExt(format, depth, 0, 0, nullptr);
    if (!os.context || !attach_buffer(os.width, os.height)) {
        std::fprintf(stderr, "fraktale: cannot create the OpenGL context (offscreen)\n");
        release();
        std::exit(1);
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    os.hwnd = emul_create_window(os.width, os.height, &os);
    os.has_menu = false;
    os.icon = nullptr;
    os.swaps = 0;
    os.escape_polls = 0;
    kit_register_escape();
    return 1;
}

void kit_swap_buffers(void)
{
    glFinish();
    ++os.swaps;
}

HWND kit_get_hwnd(void)
{
    return os.hwnd;
}

void backend_make_current(HWND)
{
    if (os.context)
        OSMesaMakeCurrent(os.context, os.pixels.data(), GL_UNSIGNED_BYTE, os.buffer_width,
                          os.buffer_height);
}

// --- Module functions: events ----------------------------------------------------------------

void backend_wait(bool block)
{
    // Nothing arrives by itself here: a loop that would wait forever ends instead.
    if (block)
        PostQuitMessage(0);
}

bool backend_key_down(int vk)
{
    if (vk == VK_ESCAPE) {
        ++os.escape_polls;
        if (os.escape_countdown >= 0 && os.escape_countdown-- == 0) {
            // The key goes down now: the window gets its key-down as a real one would.
            os.keys[VK_ESCAPE] = true;
            PostMessageA(os.hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    }
    return vk >= 0 && vk < 256 && os.keys[vk];
}

// --- Module functions: menu, icon, boxes -----------------------------------------------------

bool backend_show_menu(HWND hwnd, HMENU menu)
{
    const bool had_menu = os.has_menu;
    os.has_menu = menu != nullptr;
    if (had_menu != os.has_menu) {
        RECT client;
        GetClientRect(hwnd, &client);
        const int change = os.has_menu ? -menu_bar_height : menu_bar_height;
        offscreen_resize((int)client.right, (int)client.bottom + change);
    }
    return true;
}

void backend_menu_message(HWND, UINT, WPARAM, LPARAM)
{
    // The offscreen bar is never shown, so it has no pop-up to open: menu commands come as
    // WM_COMMAND only.
}

void backend_show_icon(HWND, HICON icon)
{
    os.icon = emul_icon_pixels(icon, &os.icon_width, &os.icon_height);
}

void backend_message_box(HWND owner, const std::string& text, const std::string& caption)
{
    os.boxes.push_back({owner, text, caption});
    if (os.answer)
        os.answer(os.boxes.back());
}

void backend_erase(HWND)
{
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

void backend_destroy(HWND hwnd)
{
    if (hwnd == os.hwnd)
        release();
}

// --- Controls for tests ----------------------------------------------------------------------

void offscreen_run(void)
{
    emul_serve_pending();
}

void offscreen_resize(int width, int height)
{
    if (!os.hwnd || !IsWindow(os.hwnd))
        return;
    if (width < 1 || height < 1) {
        emul_client_resized(os.hwnd, 0, 0, SIZE_MINIMIZED);
        return;
    }
    attach_buffer(width, height);
    emul_client_resized(os.hwnd, width, height, SIZE_RESTORED);
}

const unsigned char* offscreen_pixels(int* width, int* height)
{
    glFinish();
    *width = os.buffer_width;
    *height = os.buffer_height;
    return os.pixels.data();
}

void offscreen_set_key(int vk, bool down)
{
    if (vk >= 0 && vk < 256)
        os.keys[vk] = down;
}

void offscreen_escape_after_polls(long polls)
{
    os.escape_countdown = polls;
}

long offscreen_escape_polls(void)
{
    return os.escape_polls;
}

long offscreen_swaps(void)
{
    return os.swaps;
}

int offscreen_menu_bar_height(void)
{
    return menu_bar_height;
}

void offscreen_on_message_box(std::function<void(const offscreen_box&)> answer)
{
    os.answer = std::move(answer);
}

int offscreen_box_count(void)
{
    return (int)os.boxes.size();
}

const offscreen_box& offscreen_last_box(void)
{
    static const offscreen_box none = {nullptr, "", ""};
    return os.boxes.empty() ? none : os.boxes.back();
}

const unsigned int* offscreen_window_icon(int* width, int* height)
{
    *width = os.icon_width;
    *height = os.icon_height;
    return os.icon;
}
