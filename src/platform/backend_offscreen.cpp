// PLATFORM: offscreen. The kit's window is an EGL pbuffer on Mesa's software renderer
// (llvmpipe); nothing is shown and no X server is needed. A pbuffer, not a framebuffer object:
// Mesa draws into it as into a window, so a line's shaded pixels round exactly as in a GLX
// window; in a framebuffer object some come out a step apart. For in-process tests,
// the exerciser, the checker's renderer and the benchmarks: input arrives as posted messages, and
// what a person does (hold a key, answer a box, resize) is set through offscreen.h.
//
// Implemented: window and context (desktop OpenGL, compatibility profile, 8-bit RGBA, a 16-bit
// depth buffer when asked for), client size and resize, menu bar (as a fixed height taken from the
// client area), class icon, message boxes (answered by a callback), key state, erase.
// LIMITATIONS: one window at a time; no colour-index mode; "double buffering" is a single buffer,
// so a swap shows what was drawn and a read-back sees the frame as drawn.
// DEPENDENCIES: libEGL and libOpenGL (GLVND) with Mesa's EGL driver; not libGL, whose GLX
// would bring an X connection along.
#define EGL_NO_X11
#define MESA_EGL_NO_X11_HEADERS
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/offscreen.h"

namespace {

constexpr int menu_bar_height = 25;

struct offscreen_state {
    // Types and structures
    unsigned int mode = KIT_RGBA;
    int x = 0, y = 0, width = 300, height = 300;
    EGLDisplay display = EGL_NO_DISPLAY;  // initialised once, kept for the process
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    bool depth = false;
    // The colour buffer as last read back: what a caller sees, and kept once the context is gone.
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
    int menu_creations = 0;
    int failing_menu_creation = -1;
};

offscreen_state os;

bool has_word(const char* list, const char* word)
{
    const size_t n = std::strlen(word);
    for (const char* p = list ? std::strstr(list, word) : nullptr; p; p = std::strstr(p + n, word))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Mesa's software device: llvmpipe whatever graphics card the machine has, and no window system.
// Without device enumeration, Mesa's surfaceless platform told to render in software.
EGLDisplay software_display(void)
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto get_platform_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!get_platform_display)
        return EGL_NO_DISPLAY;
    if (has_word(client, "EGL_EXT_platform_device") &&
        has_word(client, "EGL_EXT_device_enumeration")) {
        auto query_devices = (PFNEGLQUERYDEVICESEXTPROC)eglGetProcAddress("eglQueryDevicesEXT");
        auto query_device_string =
            (PFNEGLQUERYDEVICESTRINGEXTPROC)eglGetProcAddress("eglQueryDeviceStringEXT");
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (query_devices && query_device_string && query_devices(16, devices, &count))
            for (EGLint i = 0; i < count; ++i)
                if (has_word(query_device_string(devices[i], EGL_EXTENSIONS),
                             "EGL_MESA_device_software"))
                    return get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
    if (has_word(client, "EGL_MESA_platform_surfaceless")) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        return get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    return EGL_NO_DISPLAY;
}

bool open_display(void)
{
    if (os.display != EGL_NO_DISPLAY)
        return true;
    EGLDisplay display = software_display();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return false;
    os.display = display;
    return true;
}

bool make_context(void)
{
    if (!open_display() || !eglBindAPI(EGL_OPENGL_API))
        return false;
    os.depth = (os.mode & KIT_DEPTH16) != 0;
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                             EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, os.depth ? 16 : 0,
                             EGL_STENCIL_SIZE, 0, EGL_NONE};
    EGLint found = 0;
    if (!eglChooseConfig(os.display, wanted, &os.config, 1, &found) || found < 1)
        return false;
    // No version asked for: the newest compatibility context, where glBegin still draws.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    os.context = eglCreateContext(os.display, os.config, EGL_NO_CONTEXT, attributes);
    return os.context != EGL_NO_CONTEXT;
}

// Gives the context a pbuffer of this size, cleared to zero as fresh memory would be; the rest
// of the context's state stays as the program left it.
bool attach_buffer(int width, int height)
{
    EGLint largest_width = 0, largest_height = 0;
    eglGetConfigAttrib(os.display, os.config, EGL_MAX_PBUFFER_WIDTH, &largest_width);
    eglGetConfigAttrib(os.display, os.config, EGL_MAX_PBUFFER_HEIGHT, &largest_height);
    if (width < 1 || height < 1 || width > largest_width || height > largest_height)
        return false;
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    const EGLSurface surface = eglCreatePbufferSurface(os.display, os.config, size);
    if (surface == EGL_NO_SURFACE)
        return false;
    if (!eglMakeCurrent(os.display, surface, surface, os.context)) {
        eglDestroySurface(os.display, surface);
        return false;
    }
    if (os.surface != EGL_NO_SURFACE)
        eglDestroySurface(os.display, os.surface);
    os.surface = surface;
    while (glGetError() != GL_NO_ERROR) {
    }
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | (os.depth ? GL_DEPTH_BUFFER_BIT : 0));
    glPopAttrib();
    os.pixels.assign((size_t)width * (size_t)height * 4, 0);
    os.buffer_width = width;
    os.buffer_height = height;
    return true;
}

// Copies a rectangle of the colour buffer, RGBA rows bottom first, whatever pixel-store
// settings the program has made.
void read_back(int x, int y, int width, int height, unsigned char* out)
{
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPopClientAttrib();
}

void release(void)
{
    if (os.context == EGL_NO_CONTEXT)
        return;
    // The last frame stays readable after the window is gone, as it would on a screen.
    if (os.buffer_width > 0 && eglGetCurrentContext() == os.context)
        read_back(0, 0, os.buffer_width, os.buffer_height, os.pixels.data());
    eglMakeCurrent(os.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (os.surface != EGL_NO_SURFACE)
        eglDestroySurface(os.display, os.surface);
    os.surface = EGL_NO_SURFACE;
    eglDestroyContext(os.display, os.context);
    os.context = EGL_NO_CONTEXT;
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
    if ((os.mode & KIT_INDEX) || !make_context() || !attach_buffer(os.width, os.height)) {
        std::fprintf(stderr, "fraktale: cannot create the OpenGL context (offscreen)\n");
        release();
        std::exit(1);
    }
    // A new context made current on a drawable of this size would start with these.
    glViewport(0, 0, os.width, os.height);
    glScissor(0, 0, os.width, os.height);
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
    if (os.context != EGL_NO_CONTEXT)
        eglMakeCurrent(os.display, os.surface, os.surface, os.context);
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

void backend_system_command(HWND, WPARAM)
{
    // No window manager to ask: the offscreen window is never on a screen.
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

// The creations are counted here, where a test asks for one to fail.
bool backend_menu_creation_fails(void)
{
    return os.menu_creations++ == os.failing_menu_creation;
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
    if (os.context != EGL_NO_CONTEXT && os.buffer_width > 0)
        read_back(0, 0, os.buffer_width, os.buffer_height, os.pixels.data());
    *width = os.buffer_width;
    *height = os.buffer_height;
    return os.pixels.data();
}

bool offscreen_pixel(int x, int y, unsigned char rgba[4])
{
    if (x < 0 || y < 0 || x >= os.buffer_width || y >= os.buffer_height) {
        std::memset(rgba, 0, 4);
        return false;
    }
    // One pixel read back costs a microsecond, the whole buffer a good part of a millisecond.
    if (os.context != EGL_NO_CONTEXT)
        read_back(x, y, 1, 1, rgba);
    else
        std::memcpy(rgba, &os.pixels[((size_t)y * os.buffer_width + x) * 4], 4);
    return true;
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

void offscreen_fail_menu_creation(int call_index)
{
    os.failing_menu_creation = call_index;
    os.menu_creations = 0;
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
