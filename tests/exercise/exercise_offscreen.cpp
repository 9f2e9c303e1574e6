// The in-process exerciser: a seeded random stream of events through the real window-procedure
// chain and display cycle on the offscreen context, with the viewer's invariants checked after
// every event and every drawing bounded while it runs.
//
// Replay a run with FRAKTALE_EXERCISE_SEED=<seed> and FRAKTALE_EXERCISE_EVENTS=<count>; a failure
// prints both, with the event that broke the invariant and the few before it.
#include "fractal/mandel.h"
#include "offscreen_fixture.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>
#include <string>

#include "app/menu.h"
#include "app/world_frame.h"
#include "exercise_constants.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (sanitizer/allocator_interface.h, which GCC's
// packages do not always ship).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

constexpr int small_width = 24;
constexpr int small_height = 18;

// --- What the system may hold -----------------------------------------------------------------

bool draws_the_set(action a)
{
    static const action set_actions[] = {
        draw_mandel,   mandel_colortyp_1, mandel_colortyp_2, mandel_colortyp_3, mandel_colortyp_4,
        raster_fine,   raster_medium,     raster_coarse,     reset_world,       beispiel_1,
        beispiel_2,    beispiel_3,        beispiel_4,
    };
    for (action s : set_actions)
        if (a == s)
            return true;
    return false;
}

// Actions that impose a world window of their own at every repaint.
bool sets_the_world(action a)
{
    return a == reset_world || a == beispiel_1 || a == beispiel_2 || a == beispiel_3 ||
           a == beispiel_4;
}

bool is_system_action(action a)
{
    if (a == nullptr || a == draw_mandel || a == draw_figure_1 || a == draw_figure_2)
        return true;
    for (const menu_command& c : menu_commands)
        if (a == c.selects)
            return true;
    return false;
}

const char* action_name(action a)
{
    struct named {
        action a;
        const char* name;
    };
    static const named names[] = {
        {nullptr, "none"},
        {draw_mandel, "draw_mandel"},
        {draw_figure_1, "draw_figure_1"},
        {draw_figure_2, "draw_figure_2"},
        {mandel_colortyp_1, "mandel_colortyp_1"},
        {mandel_colortyp_2, "mandel_colortyp_2"},
        {mandel_colortyp_3, "mandel_colortyp_3"},
        {mandel_colortyp_4, "mandel_colortyp_4"},
        {raster_fine, "raster_fine"},
        {raster_medium, "raster_medium"},
        {raster_coarse, "raster_coarse"},
        {reset_world, "reset_world"},
        {beispiel_1, "beispiel_1"},
        {beispiel_2, "beispiel_2"},
        {beispiel_3, "beispiel_3"},
        {beispiel_4, "beispiel_4"},
        {show_info, "show_info"},
        {show_about, "show_about"},
    };
    for (const named& n : names)
        if (n.a == a)
            return n.name;
    return "an unknown procedure";
}

// The renderer walks at most 2 * ceil(pixels / raster) + 2 columns, and as many rows.
long long walk_cap(int pixels, int raster)
{
    if (raster < 1)
        raster = 1;
    const long long nominal = ((long long)pixels + raster - 1) / raster;
    return 2 * nominal + 2;
}

long long cells_allowed(int width, int height, int raster_x, int raster_y)
{
    return walk_cap(width, raster_x) * walk_cap(height, raster_y);
}

double spacing_at(double v)
{
    const double a = std::fabs(v);
    return std::nextafter(a, INFINITY) - a;
}

// A cell many ulps wide: the running sums advance exactly enough that the walk covers the
// window with its nominal count of cells, give or take the one that rounding adds or drops.
bool shallow(double lo, double hi, double cell)
{
    const double edge = std::fmax(std::fabs(lo), std::fabs(hi));
    return std::isfinite(cell) && cell >= std::ldexp(spacing_at(edge), 20);
}

// Whether a window is at the edge of what doubles hold or resolve, by a margin of 4. Far out
// that edge is where a click at a 16-bit pixel position could no longer find its world point.
bool near_double_limit(double lo, double hi, int pixels)
{
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo) || !(lo < hi))
        return true;
    if (!std::isfinite((hi - lo) * 65536.0 * 4) ||
        !std::isfinite((std::fmax(std::fabs(lo), std::fabs(hi)) + (hi - lo)) * 4))
        return true;
    const double edge = std::fmax(std::fabs(lo), std::fabs(hi));
    return (hi - lo) / pixels < 4 * spacing_at(edge);
}

struct world {
    double xmin, xmax, ymin, ymax;
    bool operator==(const world& o) const
    {
        return xmin == o.xmin && xmax == o.xmax && ymin == o.ymin && ymax == o.ymax;
    }
};

world current_world()
{
    return {view_state.xmin, view_state.xmax, view_state.ymin, view_state.ymax};
}

std::string describe(const world& w)
{
    char text[160];
    std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g, %.17g)", w.xmin, w.xmax, w.ymin, w.ymax);
    return text;
}

rgb clear_colour_8bit()
{
    GLfloat c[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
    return to_rgb8(c[0], c[1], c[2]);
}

// --- The paint watch: stands in front of the window-procedure chain -------------------------

struct paint_watch {
    WNDPROC next = nullptr;
    int depth = 0;
    long outer = 0;          // repaints the loop or a command started
    long inner = 0;          // repaints while a box was open
    long long cells = 0;     // polls over all repaints
    long long max_cells = 0; // the most one repaint polled
    bool check_pixels = true;
    std::string fault;
};

paint_watch watch;

void note_fault(const std::string& what)
{
    if (watch.fault.empty())
        watch.fault = what;
}

void check_outer_paint(action ran, long long drawn)
{
    const viewer_state& v = view_state;
    std::ostringstream why;
    if (draws_the_set(ran)) {
        const long long cap = cells_allowed(v.win_width, v.win_height, v.raster_x, v.raster_y);
        if (drawn > cap) {
            why << action_name(ran) << " polled " << drawn << " cells, more than the " << cap
                << " that " << v.win_width << " x " << v.win_height << " pixels at raster "
                << v.raster_x << " x " << v.raster_y << " allow";
            note_fault(why.str());
            return;
        }
        if (v.xmin < v.xmax && v.ymin < v.ymax && shallow(v.xmin, v.xmax, cell_w) &&
            shallow(v.ymin, v.ymax, cell_h)) {
            const long long cols = walk_cap(v.win_width, v.raster_x) / 2 - 1;
            const long long rows = walk_cap(v.win_height, v.raster_y) / 2 - 1;
            const long long least = std::max(1LL, cols - 1) * std::max(1LL, rows - 1);
            if (drawn < least) {
                why << action_name(ran) << " polled only " << drawn << " cells of a window "
                    << describe(current_world()) << " that needs at least " << least;
                note_fault(why.str());
                return;
            }
        }
    } else if (drawn != 0) {
        why << action_name(ran) << " polled the Escape key " << drawn << " times";
        note_fault(why.str());
        return;
    }
    // With nothing current the frame is the clear colour and nothing else.
    if (v.current_action == nullptr && watch.check_pixels) {
        int w = 0, h = 0;
        const unsigned char* p = offscreen_pixels(&w, &h);
        const rgb clear = clear_colour_8bit();
        for (int i = 0; i < w * h; ++i) {
            const rgb c = {p[4 * i], p[4 * i + 1], p[4 * i + 2]};
            if (!near(c, clear, 1)) {
                why << "after " << action_name(ran) << " pixel " << i % w << ", " << i / w
                    << " is " << c << ", not the clear colour " << clear;
                note_fault(why.str());
                return;
            }
        }
    }
}

LRESULT CALLBACK watch_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_PAINT)
        return CallWindowProcA(watch.next, hwnd, message, wparam, lparam);
    const bool outer = watch.depth == 0;
    const action ran = view_state.current_action;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Escape goes down once a drawing polls more cells than the finest raster could need: an
    // endless walk ends there and is reported instead of hanging the run.
    const long long loose = cells_allowed(std::max(viewport[2], 1), std::max(viewport[3], 1), 1, 1);
    if (outer)
        offscreen_escape_after_polls((long)loose);
    const long before = offscreen_escape_polls();
    ++watch.depth;
    const LRESULT result = CallWindowProcA(watch.next, hwnd, message, wparam, lparam);
    --watch.depth;
    const long long drawn = offscreen_escape_polls() - before;
    if (!outer) {
        ++watch.inner;
        if (drawn != 0)
            note_fault("a repaint while a box was open polled " + std::to_string(drawn) + " cells");
        return result;
    }
    offscreen_escape_after_polls(-1);
    ++watch.outer;
    watch.cells += drawn;
    watch.max_cells = std::max(watch.max_cells, drawn);
    if (drawn > loose) {
        offscreen_set_key(VK_ESCAPE, false);
        emul_discard_messages();  // the Escape key-down that the held key posted
        note_fault(std::string(action_name(ran)) + " did not end: stopped after " +
                   std::to_string(drawn) + " cells");
        return result;
    }
    check_outer_paint(ran, drawn);
    return result;
}

// Starts the program, puts the watch in front of its chain and sets the small client area.
void start_watched_program()
{
    start_program();
    watch = paint_watch{};
    watch.next = (WNDPROC)SetWindowLongPtrA(kit_get_hwnd(), GWLP_WNDPROC, (LONG_PTR)watch_proc);
    offscreen_resize(small_width, small_height);
    offscreen_run();
}

// --- Seeds and counts -------------------------------------------------------------------------

unsigned long long env_number(const char* name, unsigned long long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    if (std::string(text) == "random")
        return std::random_device{}() ^ (unsigned long long)std::chrono::steady_clock::now()
                                             .time_since_epoch()
                                             .count();
    return std::strtoull(text, nullptr, 0);
}

struct random_source {
    std::mt19937_64 engine;
    explicit random_source(unsigned long long seed) : engine(seed) {}
    int below(int n) { return (int)(engine() % (unsigned long long)n); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool one_in(int n) { return below(n) == 0; }
};

// --- The exerciser ----------------------------------------------------------------------------

class exerciser {
public:
    exerciser(unsigned long long seed, long events) : seed_(seed), events_(events), rng_(seed) {}

    // Runs the stream; false with a report at the first broken invariant.
    bool run();
    // Zooms count times in a row at one random point, each click served and checked.
    bool zoom_run(bool in, int count);
    // Chooses a menu command, served and checked like any event.
    bool choose(int command);
    const std::string& report() const { return report_; }
    long served() const { return index_; }
    long boxes() const { return boxes_; }
    long large_reshapes() const { return large_; }

private:
    struct expectation {
        std::string what;
        long least_paints = 0, most_paints = 0;
        action next_action;
        int zoom = 0;  // +1 a single zoom in, -1 a single zoom out, at (zx, zy)
        int zx = 0, zy = 0;
        int box_caption = 0;  // 1 Info, 2 About
        bool projection_rebuilt = false;
        bool posted_paint = false;  // a WM_PAINT posted: dispatched, minimised or not
    };

    void one_event();
    void post(UINT message, WPARAM wparam, LPARAM lparam)
    {
        PostMessageA(kit_get_hwnd(), message, wparam, lparam);
    }
    bool serve_and_check(const expectation& e, long count);
    bool fail(const std::string& what);
    LPARAM random_position(int* x, int* y);
    void resize(int width, int height, expectation& e);

    unsigned long long seed_;
    long events_;
    random_source rng_;
    long index_ = 0;
    int width_ = small_width, height_ = small_height;
    bool minimised_ = false;
    // The box a repaint would have shown while minimised (1 Info, 2 About): the restore's.
    int deferred_box_ = 0;
    action model_action_ = nullptr;
    long boxes_ = 0, large_ = 0;
    std::deque<std::string> recent_;
    std::string report_;
    // Before the event.
    world world_before_ = {};
    int win_width_before_ = 0, win_height_before_ = 0;
    action action_before_ = nullptr;
    long paints_before_ = 0;
    int box_count_before_ = 0;
};

bool exerciser::fail(const std::string& what)
{
    std::ostringstream r;
    r << "seed " << seed_ << ", event " << index_ << " of " << events_ << ": " << what
      << "\n  replay: FRAKTALE_EXERCISE_SEED=" << seed_ << " FRAKTALE_EXERCISE_EVENTS=" << events_
      << "\n  the events up to it:";
    for (const std::string& s : recent_)
        r << "\n    " << s;
    report_ = r.str();
    return false;
}

LPARAM exerciser::random_position(int* x, int* y)
{
    switch (rng_.below(6)) {
    case 0:  // anywhere a 16-bit coordinate reaches, negative too
        *x = rng_.between(-32768, 32767);
        *y = rng_.between(-32768, 32767);
        break;
    case 1:  // just outside the client area
        *x = rng_.between(-40, width_ + 40);
        *y = rng_.between(-40, height_ + 40);
        break;
    default:
        *x = rng_.between(0, width_ - 1);
        *y = rng_.between(0, height_ - 1);
        break;
    }
    return MAKELPARAM(*x, *y);
}

void exerciser::resize(int width, int height, expectation& e)
{
    std::ostringstream what;
    what << "resize to " << width << " x " << height;
    e.what = what.str();
    if (width < 1 || height < 1) {
        // Minimised: the size in force stays, and nothing is painted until the restore.
        e.least_paints = e.most_paints = 0;
        minimised_ = true;
    } else {
        const bool told = minimised_ || width != width_ || height != height_;
        e.least_paints = e.most_paints = told ? 1 : 0;
        if (minimised_ && deferred_box_) {
            e.box_caption = deferred_box_;
            e.next_action = nullptr;
            deferred_box_ = 0;
        }
        e.projection_rebuilt = told;
        width_ = width;
        height_ = height;
        minimised_ = false;
    }
    offscreen_resize(width, height);
}

void exerciser::one_event()
{
    expectation e;
    e.next_action = model_action_;
    long count = 1;
    const int kind = rng_.below(100);
    std::ostringstream what;
    if (kind < 12) {  // the keys with handlers, as character input
        const char c = "123"[rng_.below(3)];
        what << "WM_CHAR '" << c << "'";
        e.least_paints = e.most_paints = 1;
        e.next_action = c == '1' ? draw_figure_1 : c == '2' ? draw_figure_2 : draw_mandel;
        post(WM_CHAR, (WPARAM)(unsigned char)c, rng_.one_in(4) ? (LPARAM)(rng_.engine() & 0x7fffffff) : 1);
    } else if (kind < 18) {  // any other character, control characters and Escape's code too
        const int c = rng_.below(256);
        what << "WM_CHAR " << c;
        const bool handled = c == '1' || c == '2' || c == '3';
        e.least_paints = e.most_paints = handled ? 1 : 0;
        if (handled)
            e.next_action = c == '1' ? draw_figure_1 : c == '2' ? draw_figure_2 : draw_mandel;
        post(WM_CHAR, (WPARAM)c, 1);
    } else if (kind < 27) {  // tilt
        const int vk = rng_.one_in(2) ? VK_UP : VK_DOWN;
        what << "WM_KEYDOWN " << (vk == VK_UP ? "Up" : "Down");
        e.least_paints = e.most_paints = 1;
        post(WM_KEYDOWN, (WPARAM)vk, 1);
    } else if (kind < 31) {  // named keys without a handler
        static const int named[] = {VK_LEFT, VK_RIGHT, VK_RETURN, VK_SPACE};
        const int vk = named[rng_.below(4)];
        what << "WM_KEYDOWN " << vk;
        post(WM_KEYDOWN, (WPARAM)vk, 1);
    } else if (kind < 35) {  // any other key-down or key-up; Escape only as a key-up
        const bool down = rng_.one_in(2);
        int vk = rng_.below(256);
        if (down && vk == VK_ESCAPE)
            vk = VK_F1;
        what << (down ? "WM_KEYDOWN " : "WM_KEYUP ") << vk;
        if (down && (vk == VK_UP || vk == VK_DOWN))
            e.least_paints = e.most_paints = 1;
        post(down ? WM_KEYDOWN : WM_KEYUP, (WPARAM)vk, (LPARAM)(rng_.engine() & 0x7fffffff));
    } else if (kind < 40) {  // Alt combinations belong to the menu bar, Escape's among them
        static const UINT messages[] = {WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP};
        static const int keys[] = {'1', '2', '3', 'F', 'B', 'H', 'f', 'b', 'h', 'I', 'A',
                                   VK_UP, VK_DOWN, VK_ESCAPE, VK_RETURN, VK_MENU};
        const UINT m = messages[rng_.below(3)];
        int key = rng_.one_in(4) ? rng_.below(256) : keys[rng_.below(16)];
        // Alt+F4 closes the window, as Escape ends the program: the stream goes on without it.
        if (m == WM_SYSKEYDOWN && key == VK_F4)
            key = VK_F1;
        what << "Alt message " << m << " key " << key;
        post(m, (WPARAM)key, 0x20000000 | rng_.between(0, 0xffff));
    } else if (kind < 52) {  // a button down anywhere
        int x = 0, y = 0;
        const LPARAM at = random_position(&x, &y);
        const int b = rng_.below(5);
        const UINT m = b < 2 ? WM_LBUTTONDOWN : b < 4 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
        what << (m == WM_LBUTTONDOWN ? "left" : m == WM_RBUTTONDOWN ? "right" : "middle")
             << " button down at " << x << ", " << y;
        if (m != WM_MBUTTONDOWN) {
            e.least_paints = e.most_paints = 1;
            e.zoom = m == WM_LBUTTONDOWN ? 1 : -1;
            e.zx = x;
            e.zy = y;
            e.projection_rebuilt = true;
        }
        post(m, (WPARAM)rng_.below(32), at);
    } else if (kind < 56) {  // what no handler takes: ups, moves, double-click messages
        static const UINT messages[] = {WM_LBUTTONUP,     WM_RBUTTONUP, WM_MBUTTONUP,
                                        WM_LBUTTONDBLCLK, WM_MOUSEMOVE};
        int x = 0, y = 0;
        const LPARAM at = random_position(&x, &y);
        const UINT m = messages[rng_.below(5)];
        what << "mouse message " << m << " at " << x << ", " << y;
        post(m, 0, at);
    } else if (kind < 59) {  // a double click: two button-downs before the loop runs
        int x = 0, y = 0;
        const LPARAM at = random_position(&x, &y);
        const bool left = rng_.one_in(2);
        what << "double click " << (left ? "left" : "right") << " at " << x << ", " << y;
        e.least_paints = e.most_paints = 1;
        e.projection_rebuilt = true;
        post(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 1, at);
        post(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 1, at);
        count = 2;
    } else if (kind < 64) {  // a reshape
        static const int sizes[][2] = {{0, 0}, {1, 1}, {3, 7}, {7, 3}, {small_width, small_height}};
        const int pick = rng_.below(7);
        int w, h;
        if (pick < 5) {
            w = sizes[pick][0];
            h = sizes[pick][1];
        } else {
            w = rng_.between(1, 48);
            h = rng_.between(1, 36);
        }
        resize(w, h, e);
        what << e.what;
    } else if (kind < 72) {  // a menu command, but not the boxes
        const menu_command& c = menu_commands[rng_.below(14)];
        const WORD high = rng_.one_in(4) ? (WORD)rng_.below(65536) : 0;
        what << "WM_COMMAND " << c.id << " (" << action_name(c.selects) << "), high word " << high;
        e.least_paints = e.most_paints = 1;
        e.next_action = c.selects;
        post(WM_COMMAND, MAKEWPARAM(c.id, high), 0);
    } else if (kind < 73) {  // the Info or About box, answered
        const bool info = rng_.one_in(2);
        what << "WM_COMMAND " << (info ? "Info" : "About");
        e.least_paints = e.most_paints = 1;
        e.next_action = nullptr;
        e.box_caption = info ? 1 : 2;
        post(WM_COMMAND, MAKEWPARAM(menu_commands[info ? 14 : 15].id, 0), 0);
    } else if (kind < 77) {  // commands that are not ours: notifications and unknown identifiers
        WORD id;
        LPARAM lp;
        if (rng_.one_in(2)) {
            id = menu_commands[rng_.below(16)].id;
            do
                lp = (LPARAM)(rng_.engine() | 1) * (rng_.one_in(2) ? 1 : -1);
            while (lp == 0);
        } else {
            bool ours;
            do {
                id = (WORD)rng_.below(65536);
                ours = false;
                for (const menu_command& c : menu_commands)
                    ours = ours || c.id == id;
            } while (ours);
            lp = 0;
        }
        what << "WM_COMMAND " << id << " lParam " << lp;
        post(WM_COMMAND, MAKEWPARAM(id, rng_.below(65536)), lp);
    } else if (kind < 81) {  // messages nobody asked for, and repaints
        switch (rng_.below(5)) {
        case 0:
            what << "WM_NULL";
            post(WM_NULL, rng_.engine(), (LPARAM)rng_.engine());
            break;
        case 1: {
            const UINT m = rng_.one_in(2) ? WM_USER + rng_.below(0x7c00) : 0xC000 + rng_.below(0x4000);
            what << "message " << m;
            post(m, rng_.engine(), (LPARAM)rng_.engine());
            break;
        }
        case 2:
            what << "WM_ERASEBKGND";
            post(WM_ERASEBKGND, 0, 0);
            break;
        case 3:
            what << "WM_PAINT posted";
            e.least_paints = e.most_paints = 1;
            e.posted_paint = true;
            post(WM_PAINT, 0, 0);
            break;
        default:
            what << "InvalidateRect";
            e.least_paints = e.most_paints = 1;
            InvalidateRect(kit_get_hwnd(), nullptr, rng_.one_in(2));
            break;
        }
    } else if (kind < 82 && rng_.one_in(20)) {  // a burst of tilt presses before the loop runs
        count = rng_.between(1000, 2000);
        const int mix = rng_.below(3);
        what << count << " tilt key-downs in one go (" << (mix == 0 ? "Up" : mix == 1 ? "Down" : "mixed")
             << ")";
        for (long i = 0; i < count; ++i) {
            const int vk = mix == 0 ? VK_UP : mix == 1 ? VK_DOWN : (rng_.one_in(2) ? VK_UP : VK_DOWN);
            post(WM_KEYDOWN, (WPARAM)vk, 1);
        }
        e.least_paints = e.most_paints = 1;
    } else if (kind < 83 && rng_.one_in(40)) {  // a thousand zooms in a row, each served
        zoom_run(rng_.one_in(2), 1000);
        return;
    } else if (kind < 84 && rng_.one_in(40)) {  // a huge client area, and back before a drawing
        ++large_;
        expectation back;
        resize(4000, 3000, e);
        resize(small_width, small_height, back);
        e.least_paints = e.most_paints = 1;
        e.projection_rebuilt = true;
        what << "resize to 4000 x 3000 and back to " << small_width << " x " << small_height;
        count = 2;
    } else {  // more of the plain keys and clicks
        int x = 0, y = 0;
        const LPARAM at = random_position(&x, &y);
        const bool left = rng_.one_in(2);
        what << (left ? "left" : "right") << " button down at " << x << ", " << y;
        e.least_paints = e.most_paints = 1;
        e.zoom = left ? 1 : -1;
        e.zx = x;
        e.zy = y;
        e.projection_rebuilt = true;
        post(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 1, at);
    }
    e.what = what.str();
    serve_and_check(e, count);
}

bool exerciser::serve_and_check(const expectation& given, long count)
{
    expectation e = given;
    if (minimised_ && e.posted_paint && deferred_box_) {
        e.box_caption = deferred_box_;
        e.next_action = nullptr;
        deferred_box_ = 0;
    } else if (minimised_ && !e.posted_paint) {
        // As on Windows, a minimised window gets no WM_PAINT: what a repaint does waits for the
        // restore, a box's too, and its action stays current meanwhile.
        e.least_paints = e.most_paints = 0;
        if (e.box_caption) {
            deferred_box_ = e.box_caption;
            e.next_action = menu_commands[e.box_caption == 1 ? 14 : 15].selects;
            e.box_caption = 0;
        } else if (e.next_action != model_action_) {
            deferred_box_ = 0;
        }
        // An action that imposes its world window does so when it paints: a click moves the
        // world window meanwhile.
        if (sets_the_world(model_action_) || sets_the_world(e.next_action))
            e.zoom = 0;
    }
    recent_.push_back(std::to_string(index_) + ": " + e.what);
    if (recent_.size() > 12)
        recent_.pop_front();
    world_before_ = current_world();
    win_width_before_ = view_state.win_width;
    win_height_before_ = view_state.win_height;
    action_before_ = view_state.current_action;
    paints_before_ = watch.outer;
    box_count_before_ = offscreen_box_count();

    offscreen_run();
    index_ += count;

    const viewer_state& v = view_state;
    if (!watch.fault.empty())
        return fail(watch.fault);
    if (v.win_width < 1 || v.win_height < 1)
        return fail("viewport " + std::to_string(v.win_width) + " x " + std::to_string(v.win_height));
    if (v.win_width != width_ || v.win_height != height_)
        return fail("viewport " + std::to_string(v.win_width) + " x " + std::to_string(v.win_height) +
                    ", but the client area is " + std::to_string(width_) + " x " +
                    std::to_string(height_));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[0] != 0 || viewport[1] != 0 || viewport[2] != v.win_width || viewport[3] != v.win_height)
        return fail("OpenGL viewport differs from win_width x win_height");
    const world now = current_world();
    if (!std::isfinite(now.xmin) || !std::isfinite(now.xmax) || !std::isfinite(now.ymin) ||
        !std::isfinite(now.ymax) || !(now.xmin < now.xmax) || !(now.ymin < now.ymax) ||
        !std::isfinite(now.xmax - now.xmin) || !std::isfinite(now.ymax - now.ymin))
        return fail("world window " + describe(now));
    if (!is_system_action(v.current_action))
        return fail("current_action is not one of the system's actions");
    if (v.current_action != e.next_action)
        return fail(std::string("current_action is ") + action_name(v.current_action) + ", expected " +
                    action_name(e.next_action));
    model_action_ = e.next_action;
    const long paints = watch.outer - paints_before_;
    if (paints < e.least_paints || paints > e.most_paints)
        return fail(std::to_string(paints) + " repaints, expected " + std::to_string(e.least_paints) +
                    (e.most_paints != e.least_paints ? " to " + std::to_string(e.most_paints) : ""));
    if (e.box_caption) {
        if (offscreen_box_count() != box_count_before_ + 1)
            return fail(std::to_string(offscreen_box_count() - box_count_before_) + " boxes shown, expected 1");
        const offscreen_box& box = offscreen_last_box();
        const std::string& caption =
            e.box_caption == 1 ? exercise::info_caption_utf8 : exercise::about_caption;
        if (box.caption != caption || box.owner != kit_get_hwnd())
            return fail("box captioned \"" + box.caption + "\"");
        ++boxes_;
    } else if (offscreen_box_count() != box_count_before_) {
        return fail("a box was shown");
    }

    // Zoom: the world window centred on the click at 0.4 or 4 times the extents, unless the
    // action imposes its own, or the new window would leave what doubles hold or resolve.
    if (e.zoom) {
        const world& b = world_before_;
        if (sets_the_world(action_before_)) {
            if (!(now == b))
                return fail("a click moved the world window " + describe(b) + " of " +
                            action_name(action_before_) + " to " + describe(now));
        } else {
            const double w = b.xmax - b.xmin, h = b.ymax - b.ymin;
            const double cx = ((double)e.zx * w) / win_width_before_ + b.xmin;
            const double cy = b.ymax - ((double)e.zy * h) / win_height_before_;
            const double hw = e.zoom > 0 ? w * 0.2 : w + w;
            const double hh = e.zoom > 0 ? h * 0.2 : h + h;
            const world zoomed = {cx - hw, cx + hw, cy - hh, cy + hh};
            if (now == b) {
                if (!near_double_limit(zoomed.xmin, zoomed.xmax, win_width_before_) &&
                    !near_double_limit(zoomed.ymin, zoomed.ymax, win_height_before_))
                    return fail("the click left the world window " + describe(b) +
                                " although " + describe(zoomed) + " is well within doubles");
            } else if (!(now == zoomed)) {
                return fail("zoom gave " + describe(now) + ", expected " + describe(zoomed));
            }
        }
    }
    // After a zoom or a resize the modelview matrix maps the world window onto the viewport,
    // untilted, as the vertices reach OpenGL: through the frame, where the window's corners land
    // on -1 and 1. OpenGL keeps the matrix in single precision.
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const bool finite_window = std::isfinite(now.xmax - now.xmin) && std::isfinite(now.ymax - now.ymin) &&
                               now.xmin < now.xmax && now.ymin < now.ymax;
    if (finite_window) {
        for (double x : m)
            if (!std::isfinite(x))
                return fail("modelview matrix is not finite");
        if (e.projection_rebuilt) {
            for (int i : {1, 2, 4, 6, 8, 9})
                if (m[i] != 0.0)
                    return fail("modelview element " + std::to_string(i) + " is " + std::to_string(m[i]) +
                                ": the projection is turned");
            const double corners[3][4] = {{now.xmin, now.ymin, -1, -1},
                                          {now.xmax, now.ymax, 1, 1},
                                          {now.xmin, now.ymax, -1, 1}};
            for (const auto& c : corners) {
                const double lx = (c[0] - frame.origin_x) * frame.zoom;
                const double ly = (c[1] - frame.origin_y) * frame.zoom;
                const double nx = m[0] * lx + m[12], ny = m[5] * ly + m[13];
                const double tx = 1e-6 * (std::fabs(m[0] * lx) + std::fabs(m[12]) + 1);
                const double ty = 1e-6 * (std::fabs(m[5] * ly) + std::fabs(m[13]) + 1);
                if (std::fabs(nx - c[2]) > tx || std::fabs(ny - c[3]) > ty) {
                    char corner[80];
                    std::snprintf(corner, sizeof corner, "(%.17g, %.17g)", c[0], c[1]);
                    return fail(std::string("the world corner ") + corner + " lands at (" +
                                std::to_string(nx) + ", " + std::to_string(ny) + "), not (" +
                                std::to_string(c[2]) + ", " + std::to_string(c[3]) + ")");
                }
            }
        }
    }
    return true;
}

bool exerciser::zoom_run(bool in, int count)
{
    const int x = rng_.between(0, width_ - 1), y = rng_.between(0, height_ - 1);
    for (int i = 0; i < count && report_.empty(); ++i) {
        expectation z;
        z.what = std::string(in ? "zoom in" : "zoom out") + " #" + std::to_string(i) + " at " +
                 std::to_string(x) + ", " + std::to_string(y);
        z.least_paints = z.most_paints = 1;
        z.next_action = model_action_;
        z.zoom = in ? 1 : -1;
        z.zx = x;
        z.zy = y;
        z.projection_rebuilt = true;
        post(in ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 1, MAKELPARAM(x, y));
        if (!serve_and_check(z, 1))
            return false;
    }
    return report_.empty();
}

bool exerciser::choose(int command)
{
    expectation e;
    e.what = std::string("WM_COMMAND ") + action_name(menu_commands[command].selects);
    e.least_paints = e.most_paints = 1;
    e.next_action = menu_commands[command].selects;
    post(WM_COMMAND, MAKEWPARAM(menu_commands[command].id, 0), 0);
    return serve_and_check(e, 1);
}

bool exerciser::run()
{
    // Boxes are answered at once; every third one repaints the window while it is open, which
    // must show the clear colour only.
    long box_number = 0;
    offscreen_on_message_box([&box_number](const offscreen_box&) {
        if (++box_number % 3 == 0) {
            InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
            emul_serve_pending();
        }
    });
    while (index_ < events_ && report_.empty())
        one_event();
    offscreen_on_message_box(nullptr);
    return report_.empty();
}

constexpr unsigned long long default_seed = 20240611;

struct resident {
    long pages = 0;
    long bytes() const { return pages * sysconf(_SC_PAGESIZE); }
};

resident resident_now()
{
    resident r;
    long size = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &r.pages) != 2)
            r.pages = -1;
        std::fclose(f);
    }
    return r;
}

// Heap bytes in use: the allocator's own count (under AddressSanitizer, freed blocks wait in its
// quarantine and would look like growth to the resident size).
long long heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    return (long long)mallinfo2().uordblks;
#endif
}

}  // namespace

TEST(exercise_offscreen, random_stream_keeps_every_invariant)
{
    const unsigned long long seed = env_number("FRAKTALE_EXERCISE_SEED", default_seed);
    const long events = (long)env_number("FRAKTALE_EXERCISE_EVENTS", 100000);
    start_watched_program();
    exerciser x(seed, events);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = x.run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("exercise: seed %llu, %ld events, %ld repaints (%ld while a box was open), %ld boxes, "
                "%ld huge reshapes, %lld cells polled (at most %lld in one repaint), %.1f s\n",
                seed, x.served(), watch.outer, watch.inner, x.boxes(), x.large_reshapes(),
                watch.cells, watch.max_cells, seconds);
    EXPECT_TRUE(ok) << x.report();
    EXPECT_GE(x.served(), events);
}

// A thousand zooms in a row each way, under actions that keep the zoom and one that does not:
// the world window stays finite and ordered, and the runs reach the limits of doubles.
TEST(exercise_offscreen, a_thousand_zooms_each_way_reach_the_limits_of_doubles)
{
    start_watched_program();
    exerciser x(default_seed, 1 << 30);
    struct run {
        int command;  // index into menu_commands
        bool in;
    };
    // Reset between the runs: from a window at the top of the double range a click far outside
    // the client may find no world point, and such a click may keep the window it found.
    const run runs[] = {{2, true}, {9, false}, {6, false}, {9, false}, {0, true},
                        {9, false}, {1, false}, {10, true}};
    for (const run& r : runs) {
        ASSERT_TRUE(x.choose(r.command)) << x.report();
        ASSERT_TRUE(x.zoom_run(r.in, 1000)) << x.report();
        const viewer_state& v = view_state;
        const double w = v.xmax - v.xmin;
        const double edge = std::fmax(std::fabs(v.xmin), std::fabs(v.xmax));
        std::printf("zoom: %s after 1000 %s: world %s\n", action_name(v.current_action),
                    r.in ? "in" : "out", describe(current_world()).c_str());
        if (sets_the_world(v.current_action))
            continue;  // its own world window, whatever the clicks did
        if (r.in) {
            EXPECT_LT(w / v.win_width, 16 * spacing_at(edge)) << "zooming in stopped short";
        } else {
            EXPECT_GT(w, 1e300) << "zooming out stopped short";
        }
    }
}

// Every drawing action at the extreme client sizes, each drawn in full and bounded.
TEST(exercise_offscreen, every_action_at_extreme_sizes_draws_a_bounded_picture)
{
    start_watched_program();
    const int sizes[][2] = {{1, 1}, {3, 7}, {7, 3}, {1, 40}, {40, 1}, {4000, 3000}};
    for (const auto& size : sizes) {
        offscreen_resize(size[0], size[1]);
        offscreen_run();
        ASSERT_EQ(view_state.win_width, size[0]);
        ASSERT_EQ(view_state.win_height, size[1]);
        const bool huge = size[0] * size[1] > 1000000;
        for (const menu_command& c : menu_commands) {
            if (c.selects == show_info || c.selects == show_about)
                continue;
            // At 4000 x 3000 only the coarse raster and the figures keep this test quick.
            if (huge && draws_the_set(c.selects) && c.selects != raster_coarse)
                continue;
            const long long cells = watch.cells;
            deliver(WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
            ASSERT_TRUE(watch.fault.empty()) << size[0] << " x " << size[1] << ": " << watch.fault;
            if (draws_the_set(c.selects)) {
                EXPECT_GT(watch.cells, cells) << action_name(c.selects) << " drew nothing";
            }
        }
        offscreen_resize(small_width, small_height);
        deliver(WM_COMMAND, MAKEWPARAM(menu_commands[8].id, 0), 0);  // back to the coarse raster
    }
    EXPECT_TRUE(watch.fault.empty()) << watch.fault;
}

// Memory stays flat over 10,000 repaints of every kind of picture.
TEST(exercise_offscreen, memory_stays_flat_over_ten_thousand_repaints)
{
    start_watched_program();
    watch.check_pixels = false;
    random_source rng(default_seed);
    auto one_repaint = [&rng]() {
        const int k = rng.below(7);
        if (k < 3) {
            press_char("123"[k]);
        } else if (k == 3) {
            press_key(rng.one_in(2) ? VK_UP : VK_DOWN);
        } else if (k == 4) {
            deliver(rng.one_in(2) ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 1,
                    MAKELPARAM(rng.below(small_width), rng.below(small_height)));
        } else {
            const menu_command& c = menu_commands[rng.below(14)];
            deliver(WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
        }
    };
    auto repaint_until = [&](long target) {
        while (watch.outer < target)
            one_repaint();
    };
    repaint_until(watch.outer + 1000);  // allocations that happen once, in the renderer and ours
    const resident rss_before = resident_now();
    const long long heap_before = heap_in_use();
    long peak_pages = rss_before.pages;
    const long first = watch.outer;
    for (int block = 0; block < 10; ++block) {
        repaint_until(first + 1000 * (block + 1));
        peak_pages = std::max(peak_pages, resident_now().pages);
    }
    const resident rss_after = resident_now();
    const long long heap_after = heap_in_use();
    ASSERT_TRUE(watch.fault.empty()) << watch.fault;
    ASSERT_GT(rss_before.pages, 0) << "no /proc/self/statm";
    const long repaints = watch.outer - first;
    const long growth = rss_after.bytes() - rss_before.bytes();
    std::printf("memory: %ld repaints; resident %ld KiB before, %ld KiB after (%+ld KiB), peak %ld KiB;"
                " heap in use %lld -> %lld bytes (%+lld)\n",
                repaints, rss_before.bytes() / 1024, rss_after.bytes() / 1024, growth / 1024,
                peak_pages * sysconf(_SC_PAGESIZE) / 1024, heap_before, heap_after,
                heap_after - heap_before);
    EXPECT_GE(repaints, 10000);
    // A leak of one small block per repaint would show as 10,000 blocks here.
    EXPECT_LE(heap_after - heap_before, 64 * 1024) << "the heap grew over the repaints";
#if !defined(__SANITIZE_ADDRESS__)
    // Resident pages also move with what the renderer's threads and the kernel do beside us
    // (about 1 MiB under a loaded machine); a leak of a few hundred bytes a repaint is more.
    EXPECT_LE(growth, 4 * 1024 * 1024) << "resident memory grew over the repaints";
#endif

    // Resizes are left out above: a renderer may keep memory for every change of its buffer's
    // size (OSMesa 22.3 kept some 6.5 KB each, with no call of ours in between). Shown, not
    // judged.
    const long long heap_before_resizes = heap_in_use();
    for (int i = 0; i < 1000; ++i) {
        offscreen_resize(small_width + i % 2, small_height);
        offscreen_run();
    }
    std::printf("memory: 1000 size changes of the offscreen buffer: heap %+lld bytes\n",
                heap_in_use() - heap_before_resizes);
}

// Escape ends the process from the loop, with exit code 0, whatever came before it.
class exercise_offscreen_exit : public ::testing::Test {
protected:
    // The renderer's worker threads do not survive a fork: each death test runs a fresh process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(exercise_offscreen_exit, escape_after_a_random_stream_ends_with_code_0)
{
    const unsigned long long seed = env_number("FRAKTALE_EXERCISE_SEED", default_seed) + 1;
    EXPECT_EXIT(
        {
            start_watched_program();
            exerciser x(seed, 3000);
            if (!x.run()) {
                std::fprintf(stderr, "%s\n", x.report().c_str());
                std::exit(2);
            }
            PostMessageA(kit_get_hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
            kit_main_loop(display_frame);
            std::exit(3);  // the loop must not return: Escape ends the process inside it
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(exercise_offscreen_exit, escape_during_a_fine_drawing_ends_with_code_0)
{
    EXPECT_EXIT(
        {
            start_program();
            offscreen_resize(200, 150);
            offscreen_run();
            press_char('3');
            offscreen_escape_after_polls(5000);
            PostMessageA(kit_get_hwnd(), WM_COMMAND, MAKEWPARAM(menu_commands[6].id, 0), 0);
            kit_main_loop(display_frame);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}
