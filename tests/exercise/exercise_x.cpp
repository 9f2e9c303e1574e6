// The real program under a private X server, driven by real X input: random bursts of keys,
// clicks, Alt menus and their items, boxes, resizes, minimising and restoring, each burst sent
// faster than the program draws; after each the program must answer, and the slowest answer is
// reported. And its clean
// failure when there is no display, when the display goes away, and when OpenGL is missing.
//
// FRAKTALE_X_EXERCISE_EVENTS=<count> and FRAKTALE_X_EXERCISE_SEED=<seed> replay or extend a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "expected_pictures.h"
#include "program_driver.h"
#include "viewer_model.h"
#include "x_session.h"

using namespace viewer_model;

namespace {

using steady = std::chrono::steady_clock;

// A guard against a hang: each wait ends as soon as its answer is there.
constexpr milliseconds answer_limit = event_guard;
const std::string answer_limit_text = std::to_string(answer_limit.count() / 1000) + " s";
const std::vector<std::string> box_titles = {exercise::info_caption_utf8, exercise::about_caption};

unsigned long long env_number(const char* name, unsigned long long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    if (std::string(text) == "random")
        return std::random_device{}();
    return std::strtoull(text, nullptr, 0);
}

long resident_kib(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, pages = -1;
    f >> size >> pages;
    return pages < 0 ? -1 : pages * (sysconf(_SC_PAGESIZE) / 1024);
}

// False once the window is gone.
bool geometry_of(x_window w, geometry* r)
{
    if (!w)
        return false;
    *r = window_geometry(w);
    return r->width > 0;
}

// Mapped top-level windows whose title is one of titles.
std::vector<x_window> titled(const std::vector<std::string>& titles)
{
    std::vector<x_window> found;
    for (x_window w : viewable_top_levels()) {
        const std::string title = window_name(w);
        for (const std::string& t : titles)
            if (title == t)
                found.push_back(w);
    }
    return found;
}

// The whole window's pixels, or an empty picture: a window partly off the screen has pixels
// nobody can see, and those must not pass for a plain colour.
picture grab_whole(x_window w)
{
    picture p = grab(w);
    const geometry g = window_geometry(w);
    if (p.width != g.width || p.height != g.height)
        return picture();
    return p;
}

// The program on a server of its own, driven by the driver; a failure's reason in why.
class session : public program_driver {
public:
    std::string why;  // what went wrong, for the failure message
    x_server server;

    session()
    {
        report_failures_to([this](const std::string& what) { fail(what); });
    }

    ~session()
    {
        disconnect_display();
        end();
        kill_process(server.process);
    }

    bool start(const std::vector<std::string>& server_args = {})
    {
        if (!start_x_server(server, server_args, milliseconds(20000), &why))
            return false;
        if (!connect_display(server.name))
            return fail("cannot open " + server.name);
        send_input_to(server.name, milliseconds(20000));
        // Start-up has a generous allowance: a cold start under the sanitizers is slow.
        return launch({FRAKTALE_BINARY}, {"DISPLAY=" + server.name}) &&
               find_window_of_class("fraktale", milliseconds(20000));
    }

    bool fail(const std::string& what)
    {
        if (why.empty())
            why = what + "\n  " + diagnose();
        return false;
    }

    // What the program and its windows are doing, for a failure message.
    std::string diagnose()
    {
        long ticks = 0;
        bool asleep = false;
        if (!is_running(program) || !main_thread(&ticks, &asleep))
            return "the program " + how_it_ended(program) + "\n" + read_text_file(program.err_path);
        geometry f, c;
        const bool has_frame = geometry_of(top, &f);
        const bool has_client = geometry_of(largest_child(top), &c);
        std::ostringstream d;
        d << "program " << (asleep ? "asleep" : "busy") << ", cpu " << ticks << " ticks; frame "
          << (has_frame ? std::to_string(f.width) + " x " + std::to_string(f.height) : "gone")
          << (is_viewable(top) ? " viewable" : " not viewable") << "; client "
          << (has_client ? std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                               std::to_string(c.x) + ", " + std::to_string(c.y)
                         : "gone")
          << "; " << open_menus().size() << " menus and " << titled(box_titles).size()
          << " boxes open; focus " << input_focus() << " (frame " << top << ", client "
          << largest_child(top) << ")";
        return d.str();
    }

    bool alive(const std::string& when)
    {
        if (!is_running(program))
            return fail("the program ended " + when + ": " + how_it_ended(program) + "\n" +
                        read_text_file(program.err_path));
        geometry r;
        if (!geometry_of(top, &r))
            return fail("its window is gone " + when);
        return true;
    }

    // CPU time of the program's main thread, and whether it is asleep.
    bool main_thread(long* ticks, bool* asleep)
    {
        return main_thread_cpu(program.pid, ticks, asleep);
    }

    // Leaves the program with no menu open, no box open, mapped and large enough for a box.
    bool settle()
    {
        if (!is_viewable(top)) {
            if (!xdotool({"windowmap", std::to_string(top)}))
                return false;
            if (!within(answer_limit, [&] { return is_viewable(top) && is_viewable(largest_child(top)); }))
                return fail("the window did not come back within " + answer_limit_text + " of being mapped");
        }
        geometry f;
        if (!geometry_of(top, &f))
            return fail("its window is gone");
        if (f.width < 120 || f.height < 100) {
            if (!xdotool({"windowsize", std::to_string(top), "240", "200"}))
                return false;
        }
        // A click beside an open menu closes it. It goes on the program's own window: a menu
        // whose window was unmapped under it has lost its grab and sees clicks on the bare
        // screen no more.
        if (!within(answer_limit, [&] {
                const std::vector<x_window> menus = open_menus();
                if (menus.empty())
                    return true;
                int x = 3, y = 3;
                geometry c;
                if (find_client_again(&c)) {
                    const int spots[][2] = {{c.width - 2, c.height - 2}, {1, c.height - 2}, {c.width - 2, 1}, {c.width / 2, c.height / 2}};
                    for (const auto& spot : spots) {
                        bool covered = false;
                        for (x_window m : menus) {
                            geometry r;
                            covered = covered || (geometry_of(m, &r) && c.x + spot[0] >= r.x &&
                                                  c.x + spot[0] < r.x + r.width && c.y + spot[1] >= r.y &&
                                                  c.y + spot[1] < r.y + r.height);
                        }
                        if (!covered) {
                            x = c.x + spot[0];
                            y = c.y + spot[1];
                            break;
                        }
                    }
                }
                xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
                wait_idle(answer_limit);
                return open_menus().empty();
            }))
            return fail("a menu stayed open for " + answer_limit_text);
        if (!within(answer_limit, [&] {
                const std::vector<x_window> boxes = titled(box_titles);
                if (boxes.empty())
                    return true;
                geometry b;
                if (geometry_of(boxes[0], &b))
                    xdotool({"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2),
                             "key", "Return"});
                wait_idle(answer_limit);
                return titled(box_titles).empty();
            }))
            return fail("a box did not close within " + answer_limit_text + " of Return");
        return true;
    }

    // Opens a pop-up of the menu bar by its mnemonic and chooses an item by its letter.
    bool menu(const std::string& bar_letter, const std::string& item_letter)
    {
        return point_at_client_centre() &&
               choose_in_any_menu("alt+" + bar_letter, item_letter, answer_limit);
    }

    // The client area, if every pixel is one colour.
    bool uniform(rgb8* c)
    {
        geometry r;
        if (!find_client_again(&r))
            return false;
        const picture grabbed = grab_whole(client);
        const std::vector<rgb8>& pixels = grabbed.pixels;
        if (pixels.empty())
            return false;
        for (const rgb8& p : pixels)
            if (!near(p, pixels[0], 2))
                return false;
        *c = pixels[0];
        return true;
    }

    // Info from the menu, answered with Return: afterwards the client area shows the clear
    // colour alone, which must be one that the program can have.
    bool info_probe(rgb8* shown)
    {
        if (!menu("h", "i"))
            return false;
        std::vector<x_window> boxes;
        if (!within(answer_limit, [&] { return !(boxes = titled(box_titles)).empty(); }))
            return fail("no Info box within " + answer_limit_text + " of choosing it");
        geometry b;
        if (!geometry_of(boxes[0], &b))
            return fail("the Info box went away by itself");
        if (!xdotool({"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2),
                      "key", "Return"}))
            return false;
        if (!within(answer_limit, [&] { return titled(box_titles).empty(); }))
            return fail("the Info box did not close within " + answer_limit_text + " of Return");
        rgb8 c = {-1, -1, -1};
        const bool plain = within(answer_limit, [&] {
            return uniform(&c) && (near(c, black, 2) || near(c, blue, 2) || near(c, brown, 2));
        });
        if (!plain) {
            const picture p = grab_whole(client);
            return fail(answer_limit_text + " after the Info box the client area (" + std::to_string(p.width) +
                        " x " + std::to_string(p.height) +
                        ") is not one plain clear colour; first pixel " +
                        (p.empty() ? "none" : name_of(p.pixels[0])));
        }
        *shown = c;
        return true;
    }

    // Reset, then a figure whose clear colour differs from the one shown, then Info: the client
    // area must change to that figure's colour.
    bool flip_probe(const rgb8& before, rgb8* after)
    {
        const bool to_blue = !near(before, blue, 2);
        const rgb8 target = to_blue ? blue : brown;
        if (!menu("f", "r"))
            return false;
        // The figure's colour shows from its second repaint on; keys that arrive during one
        // drawing make one repaint, so press again until the corner (outside both figures at
        // the reset world window) turns.
        if (!point_at_client_centre())
            return false;
        const auto deadline = steady::now() + answer_limit;
        bool turned = false;
        while (!turned && steady::now() < deadline) {
            xdotool({"key", to_blue ? "1" : "2"});
            if (!wait_idle(answer_limit))
                return false;
            const picture p = grab_whole(client);
            turned = !p.empty() && near(p.pixels[(size_t)1 * p.width + 1], target, 2);
        }
        if (!turned)
            return fail("the corner did not turn " + name_of(target) + " within " + answer_limit_text + " of pressing " +
                        (to_blue ? "'1'" : "'2'"));
        if (!info_probe(after))
            return false;
        if (!near(*after, target, 2))
            return fail("after the figure and Info the client area is " + name_of(*after) +
                        ", expected " + name_of(target));
        return true;
    }

    // Escape ends the program with exit code 0.
    bool escape()
    {
        if (!settle() || !point_at_client_centre() || !xdotool({"key", "Escape"}))
            return false;
        if (wait_exit(program, milliseconds(10000)) < 0)
            return fail("the program did not end within 10 s of Escape");
        if (exit_status_code(program) != 0)
            return fail("Escape ended the program with " + how_it_ended(program) + "\n" +
                        read_text_file(program.err_path));
        return true;
    }
};

// One burst of random input, as one xdotool command line.
struct burst {
    std::vector<std::string> args;
    std::vector<std::string> described;
    int events = 0;
};

burst random_burst(std::mt19937_64& rng, x_window frame, const geometry& f, int events)
{
    auto below = [&](int n) { return (int)(rng() % (unsigned long long)n); };
    const std::string window = std::to_string(frame);
    static const char* const keys[] = {
        "1", "2", "3", "Up", "Down", "Up", "Down", "Left", "Right", "Return", "space", "x", "q",
        "a", "F1", "Tab", "BackSpace", "ampersand", "parenleft", "percent", "apostrophe", "shift+3",
        "ctrl+3", "KP_Enter", "3", "1", "2"};
    static const char* const menus[][9] = {
        {"1", "1", "2"}, {"f", "1", "2", "3", "4", "l", "b", "s", "r"}, {"b", "1", "2", "3", "4"}, {"h", "i", "a"}};
    static const int menu_items[] = {2, 8, 4, 2};
    burst b;
    auto add = [&](std::initializer_list<std::string> a, const std::string& what) {
        b.args.insert(b.args.end(), a);
        b.described.push_back(what);
        ++b.events;
    };
    while (b.events < events) {
        const int kind = below(100);
        if (kind < 35) {
            const std::string k = keys[below(sizeof keys / sizeof *keys)];
            add({"key", "--delay", "0", k}, "key " + k);
        } else if (kind < 45) {
            const int m = below(4);
            const std::string bar = menus[m][0];
            add({"key", "--delay", "0", "alt+" + bar}, "key alt+" + bar);
            if (below(3) != 0) {
                const std::string item = menus[m][1 + below(menu_items[m])];
                add({"key", "--delay", "0", item}, "menu item " + item);
            }
        } else if (kind < 48) {
            static const char* const strays[] = {"alt+x", "alt+3", "alt+Up", "alt+Return", "alt+2"};
            const std::string k = strays[below(5)];
            add({"key", "--delay", "0", k}, "key " + k);
        } else if (kind < 75) {
            int x, y;
            if (below(6) == 0) {
                x = below(1024);
                y = below(768);
            } else {
                x = f.x - 20 + below(std::max(f.width + 40, 1));
                y = f.y - 20 + below(std::max(f.height + 40, 1));
            }
            static const char* const buttons[] = {"1", "1", "3", "3", "2"};
            const std::string button = buttons[below(5)];
            const bool twice = below(6) == 0;
            std::vector<std::string> a = {"mousemove", std::to_string(x), std::to_string(y), "click"};
            if (twice)
                a.insert(a.end(), {"--repeat", "2", "--delay", "1"});
            a.push_back(button);
            b.args.insert(b.args.end(), a.begin(), a.end());
            b.described.push_back((twice ? "double click " : "click ") + button + " at " +
                                  std::to_string(x) + ", " + std::to_string(y));
            ++b.events;
        } else if (kind < 78) {
            add({"mousemove", std::to_string(below(1024)), std::to_string(below(768))}, "pointer moves");
        } else if (kind < 88) {
            int w, h;
            const int pick = below(20);
            if (pick == 0) {
                w = 1, h = 1;
            } else if (pick == 1) {
                w = 3, h = 7;
            } else if (pick == 2) {
                w = 30, h = 26;
            } else if (pick == 3) {
                w = 480, h = 360;
            } else {
                w = 60 + below(360);
                h = 60 + below(300);
            }
            add({"windowsize", window, std::to_string(w), std::to_string(h)},
                "resize to " + std::to_string(w) + " x " + std::to_string(h));
        } else if (kind < 92) {
            add({"windowminimize", window}, "minimise");
            if (below(2) == 0)
                add({"windowactivate", "--sync", window}, "activate");
        } else if (kind < 97) {
            // Without a window manager minimising does nothing; unmapping is what it does to a
            // window, and mapping what restoring does.
            add({"windowunmap", window}, "unmap");
            if (below(3) != 0)
                add({"windowmap", window}, "map");
        } else {
            add({"windowmap", window}, "map");
        }
    }
    return b;
}

}  // namespace

TEST(exercise_x, random_bursts_of_real_input_and_the_program_answers_each)
{
    const long events = (long)env_number("FRAKTALE_X_EXERCISE_EVENTS", 2000);
    const unsigned long long seed = env_number("FRAKTALE_X_EXERCISE_SEED", 20240611);
    session s;
    ASSERT_TRUE(s.start()) << s.why;
    const long rss_start = resident_kib(s.program.pid);
    std::mt19937_64 rng(seed);
    long sent = 0, bursts = 0, flips = 0;
    double slowest_probe = 0;
    rgb8 shown = black;
    const auto start = steady::now();
    std::vector<std::string> last;
    auto context = [&] {
        std::string text = "seed " + std::to_string(seed) + ", after " + std::to_string(sent) +
                           " events in " + std::to_string(bursts) + " bursts; the last burst:";
        for (const std::string& l : last)
            text += "\n    " + l;
        return text;
    };
    ASSERT_TRUE(s.settle() && s.info_probe(&shown)) << s.why;
    while (sent < events) {
        geometry f;
        ASSERT_TRUE(geometry_of(s.top, &f)) << "the window is gone\n" << context();
        const int size = std::min<long>(8 + (long)(rng() % 33), events - sent);
        burst b = random_burst(rng, s.top, f, size);
        last = b.described;
        // A failure of xdotool itself (a window unmapped under it) is not the program's.
        s.xdotool(b.args);
        s.why.clear();
        sent += b.events;
        ++bursts;
        const auto probe_start = steady::now();
        ASSERT_TRUE(s.alive("after the burst")) << s.why << "\n" << context();
        ASSERT_TRUE(s.wait_idle(answer_limit)) << s.why << "\n" << context();
        ASSERT_TRUE(s.settle()) << s.why << "\n" << context();
        ASSERT_TRUE(s.info_probe(&shown)) << s.why << "\n" << context();
        if (bursts % 4 == 0) {
            ASSERT_TRUE(s.flip_probe(shown, &shown)) << s.why << "\n" << context();
            ++flips;
        }
        slowest_probe = std::max(
            slowest_probe, std::chrono::duration<double>(steady::now() - probe_start).count());
    }
    const long rss_end = resident_kib(s.program.pid);
    ASSERT_TRUE(s.escape()) << s.why << "\n" << context();
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    std::printf("x exercise: seed %llu, %ld events in %ld bursts, %ld colour flips, slowest answer "
                "%.2f s, %.1f s in all; program resident %ld KiB after start, %ld KiB at the end\n",
                seed, sent, bursts, flips, slowest_probe, seconds, rss_start, rss_end);
}

// --- The oracle: bursts the viewer's model follows, and the pictures it allows -------------------

namespace {

constexpr int large_width = 900, large_height = 640;  // drawings long enough to type ahead
constexpr int small_width = 200, small_height = 150;  // where the pictures are judged

struct menu_entry {
    const char* bar;
    const char* item;
    act action;
    int which;
};
// Every item but the boxes, and the coarse raster, whose triangles the expected pictures do
// not model.
const menu_entry menu_entries[] = {
    {"1", "1", act::figure_1, 0},      {"1", "2", act::figure_2, 0},
    {"f", "1", act::colortyp, 1},      {"f", "2", act::colortyp, 2},
    {"f", "3", act::colortyp, 3},      {"f", "4", act::colortyp, 4},
    {"f", "l", act::raster_fine, 0},   {"f", "b", act::raster_medium, 0},
    {"f", "r", act::reset, 0},         {"b", "1", act::beispiel, 1},
    {"b", "2", act::beispiel, 2},      {"b", "3", act::beispiel, 3},
    {"b", "4", act::beispiel, 4},
};

// A burst: the window made large, events typed while it draws, the window made small, and a
// few more events there.
std::vector<user_event> modelled_burst(std::mt19937_64& rng, const geometry& client_origin,
                                       int* zoom_depth)
{
    auto below = [&](int n) { return (int)(rng() % (unsigned long long)n); };
    std::vector<user_event> events;
    int width = 0, height = 0;
    auto centre = [&] {
        return std::vector<std::string>{"mousemove", std::to_string(client_origin.x + width / 2),
                                        std::to_string(client_origin.y + height / 2)};
    };
    auto resize = [&](int w, int h) {
        width = w, height = h;
        user_event e{ev::resize, {"windowsize", "%frame", std::to_string(w),
                                  std::to_string(h + exercise::menu_bar_height)},
                     "resize to " + std::to_string(w) + " x " + std::to_string(h)};
        e.width = w, e.height = h;
        const std::vector<std::string> move = centre();
        e.args.insert(e.args.end(), move.begin(), move.end());
        events.push_back(e);
    };
    auto random_event = [&](bool escapes) {
        const int kind = below(escapes ? 100 : 90);
        user_event e{ev::idle_key, {}, ""};
        if (kind < 14) {
            static const char* const keys[] = {"1", "2", "3", "3"};
            static const act acts[] = {act::figure_1, act::figure_2, act::mandel, act::mandel};
            const int k = below(4);
            e = {ev::select, {"key", "--delay", "0", keys[k]}, std::string("key ") + keys[k]};
            e.action = acts[k];
        } else if (kind < 24) {
            const bool up = below(2) == 0;
            e = {ev::tilt, {"key", "--delay", "0", up ? "Up" : "Down"}, up ? "key Up" : "key Down"};
            e.degrees = up ? -5 : 5;
        } else if (kind < 28) {
            static const char* const keys[] = {"x", "q", "space"};
            const std::string k = keys[below(3)];
            e = {ev::idle_key, {"key", "--delay", "0", k}, "key " + k};
        } else if (kind < 44) {
            const bool in = *zoom_depth < 6 && (*zoom_depth < -3 || below(3) != 0);
            *zoom_depth += in ? 1 : -1;
            e = {ev::click, {}, ""};
            e.button = in ? 1 : 3;
            e.x = below(width), e.y = below(height);
            e.width = width, e.height = height;
            e.args = {"mousemove", std::to_string(client_origin.x + e.x),
                      std::to_string(client_origin.y + e.y), "click", in ? "1" : "3"};
            e.described = std::string(in ? "left" : "right") + " click at " +
                          std::to_string(e.x) + ", " + std::to_string(e.y);
        } else if (kind < 90) {
            const menu_entry& m = menu_entries[below(sizeof menu_entries / sizeof *menu_entries)];
            e = {ev::menu,
                 {"key", "--delay", "0", std::string("alt+") + m.bar, "key", "--delay", "0",
                  m.item},
                 std::string("Alt+") + m.bar + " " + m.item};
            e.action = m.action, e.which = m.which;
        } else if (kind < 95) {
            // Held beside the window: the program does not get it, but its drawing stops.
            e = {ev::escape_beside, {"mousemove", "1010", "755", "keydown", "Escape", "sleep",
                                     "0.1", "keyup", "Escape"},
                 "Escape held 100 ms beside the window"};
            const std::vector<std::string> back = centre();
            e.args.insert(e.args.end(), back.begin(), back.end());
        } else {
            static const char* const bars[] = {"1", "f", "b"};
            const std::string bar = bars[below(3)];
            // The first Escape closes the pop-up and leaves its title highlighted, the second
            // leaves the menu.
            e = {ev::escape_in_menu, {"key", "--delay", "0", "alt+" + bar, "keydown", "Escape",
                                      "sleep", "0.1", "keyup", "Escape", "key", "--delay", "0",
                                      "Escape"},
                 "Alt+" + bar + ", then Escape held 100 ms, then Escape"};
        }
        events.push_back(e);
    };
    resize(large_width, large_height);
    for (int n = 4 + below(9); n > 0; --n)
        random_event(true);
    // Not at the end: an Escape held then may stop the last drawing, and nothing repaints it.
    resize(small_width, small_height);
    for (int n = below(4); n > 0; --n)
        random_event(false);
    return events;
}

}  // namespace

// Random bursts of keys, menu keys, clicks, tilts, resizes and Escapes the program does not
// get, typed while a large picture is drawn; each burst's events are applied to a model in
// order, as if typed slowly, and the picture after the burst must be one that the model allows.
TEST(exercise_x, random_bursts_show_the_picture_a_model_of_the_viewer_predicts)
{
    const long events = (long)env_number("FRAKTALE_X_ORACLE_EVENTS", 200);
    const unsigned long long seed = env_number("FRAKTALE_X_EXERCISE_SEED", 20261216);
    session s;
    ASSERT_TRUE(s.start()) << s.why;
    ASSERT_TRUE(s.xdotool({"windowmove", std::to_string(s.top), "0", "0"})) << s.why;
    std::mt19937_64 rng(seed);
    std::vector<model> states = {model{}};
    int zoom_depth = 0, figure_2_from = 0, figure_2_to = 0;
    long sent = 0, bursts = 0;
    size_t most_states = 1;
    std::vector<std::string> last;
    auto context = [&] {
        std::string text = "seed " + std::to_string(seed) + " (FRAKTALE_X_EXERCISE_SEED), after " +
                           std::to_string(sent) + " events in " + std::to_string(bursts) +
                           " bursts; the last burst:";
        for (const std::string& l : last)
            text += "\n    " + l;
        return text;
    };
    const auto start = steady::now();
    while (sent < events) {
        // The frame is at 0, 0 and its bar 25 pixels high.
        geometry frame;
        ASSERT_TRUE(geometry_of(s.top, &frame)) << "the window is gone\n" << context();
        const geometry origin = {frame.x, frame.y + exercise::menu_bar_height, 0, 0};
        const std::vector<user_event> burst = modelled_burst(rng, origin, &zoom_depth);
        std::vector<std::string> args;
        last.clear();
        for (const user_event& e : burst) {
            for (const std::string& a : e.args)
                args.push_back(a == "%frame" ? std::to_string(s.top) : a);
            last.push_back(e.described);
            apply(states, e);
            if (e.kind != ev::resize)
                ++sent;
        }
        ++bursts;
        most_states = std::max(most_states, states.size());
        figure_2_to += 2 * (int)burst.size() + 2;
        ASSERT_TRUE(s.xdotool(args)) << s.why << "\n" << context();
        ASSERT_TRUE(s.alive("after the burst")) << s.why << "\n" << context();
        ASSERT_TRUE(s.wait_idle(milliseconds(60000))) << s.why << "\n" << context();
        const std::vector<prediction> predictions =
            predict(states, small_width, small_height, figure_2_from, figure_2_to);
        // Every state whose picture it is stays; they differ only in what the picture hides.
        std::vector<model> shown;
        int next_figure_2 = -1;
        comparison best;
        const prediction* closest = nullptr;
        within(answer_limit, [&] {
            const picture p = grab_whole(s.client);
            if (p.width != small_width || p.height != small_height)
                return false;
            shown.clear();
            for (const prediction& candidate : predictions) {
                const comparison c = compare(p, candidate.samples, 3);
                if (c.mismatches == 0) {
                    if (std::find(shown.begin(), shown.end(), candidate.drawn) == shown.end())
                        shown.push_back(candidate.drawn);
                    if (candidate.figure_2 >= 0 &&
                        (next_figure_2 < 0 || candidate.figure_2 + 1 < next_figure_2))
                        next_figure_2 = candidate.figure_2 + 1;
                } else if (!closest || (long)c.mismatches * best.checked <
                                           (long)best.mismatches * c.checked) {
                    best = c;
                    closest = &candidate;
                }
            }
            return !shown.empty();
        });
        if (shown.empty()) {
            std::string allowed;
            for (const model& m : states)
                allowed += "\n    " + describe(m);
            FAIL() << "after the burst the " << small_width << " x " << small_height
                   << " client shows none of the " << predictions.size()
                   << " pictures the model allows; closest: " << (closest ? closest->what : "none")
                   << ", " << best.mismatches << " of " << best.checked << " samples off:"
                   << best.report << "\n  states the model allows before the last repaint:"
                   << allowed << "\n" << context();
        }
        states = shown;
        if (next_figure_2 >= 0)
            figure_2_from = next_figure_2;
        figure_2_to = std::max(figure_2_to, figure_2_from);
    }
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    std::printf("x oracle: seed %llu, %ld events in %ld bursts, at most %zu states allowed at "
                "once, %.1f s\n",
                seed, sent, bursts, most_states, seconds);
    ASSERT_TRUE(s.escape()) << s.why;
}

// A window made lower than its menu bar has no client area left; the program keeps the size in
// force instead of taking the negative height for a huge one, and answers as quickly as ever.
TEST(exercise_x, a_window_lower_than_its_menu_bar_keeps_the_size_in_force)
{
    session s;
    ASSERT_TRUE(s.start()) << s.why;
    // The fine raster over the client area, timed by the program's own CPU time.
    auto fine_raster_ticks = [&s](long* ticks) {
        long before = 0, after = 0;
        bool asleep = false;
        if (!s.wait_idle(milliseconds(10000)) || !s.main_thread(&before, &asleep))
            return false;
        if (!s.xdotool({"mousemove", "205", "200", "key", "alt+f"}) ||
            !within(answer_limit, [&] { return !open_menus().empty(); }) ||
            !s.xdotool({"key", "l"}))
            return s.fail("no menu");
        if (!s.wait_idle(milliseconds(10000)) || !s.main_thread(&after, &asleep))
            return false;
        *ticks = after - before;
        return true;
    };
    long normal = 0;
    ASSERT_TRUE(fine_raster_ticks(&normal)) << s.why;
    for (const char* height : {"20", "1", "24"}) {
        ASSERT_TRUE(s.xdotool({"windowsize", std::to_string(s.top), "300", height})) << s.why;
        long low = 0;
        ASSERT_TRUE(fine_raster_ticks(&low)) << s.why;
        std::printf("fine raster: %ld ticks at 300 x 275, %ld ticks with the frame %s pixels high\n",
                    normal, low, height);
        // With the size in force kept it costs no more than at 300 x 275 (less: the window has
        // hardly a pixel to fill); a client area taken for 65,000 pixels high costs several times
        // as much.
        EXPECT_LE(low, normal + 5) << "the frame " << height << " pixels high";
    }
    ASSERT_TRUE(s.xdotool({"windowsize", std::to_string(s.top), "300", "300"})) << s.why;
    ASSERT_TRUE(s.wait_idle(answer_limit)) << s.why;
    rgb8 c;
    ASSERT_TRUE(s.settle() && s.info_probe(&c)) << s.why;
    ASSERT_TRUE(s.escape()) << s.why;
}

// --- Clean failure ------------------------------------------------------------------------------

namespace {

struct failed_start {
    bool ended = false;
    double seconds = 0;
    double asleep = 0;  // of those seconds, neither running nor waiting for a CPU
    int code = -1;
    std::string how, err;
};

failed_start run_expecting_failure(child_process& p, const std::vector<std::string>& env)
{
    failed_start r;
    const auto start = steady::now();
    p = start_process({FRAKTALE_BINARY}, "fraktale", env);
    if (p.pid < 0)
        return r;
    // Waited for longer than the limit, so that a slow end is measured rather than cut off.
    double busy = -1;
    r.ended = wait_exit_busy(p, milliseconds(10000), &busy) >= 0;
    r.seconds = std::chrono::duration<double>(steady::now() - start).count();
    r.asleep = busy < 0 ? r.seconds : std::max(0.0, r.seconds - busy);
    r.code = exit_status_code(p);
    r.how = how_it_ended(p);
    r.err = read_text_file(p.err_path);
    // One still running is the test's failure, not a process left behind.
    kill_process(p);
    return r;
}

}  // namespace

TEST(exercise_failure, no_display_set_ends_at_once_with_a_message_and_code_1)
{
    child_process p;
    const failed_start r = run_expecting_failure(p, {"-DISPLAY"});
    std::printf("no DISPLAY: %s after %.3f s (%.3f s asleep): %s", r.how.c_str(), r.seconds, r.asleep, r.err.c_str());
    ASSERT_TRUE(r.ended) << "still running after 10 s";
    EXPECT_EQ(r.code, 1) << r.how;
    EXPECT_LT(r.asleep, 1.0) << r.seconds << " s in all";
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DISPLAY is not set"), std::string::npos) << r.err;
}

TEST(exercise_failure, a_display_nobody_serves_ends_at_once_with_a_message_and_code_1)
{
    child_process p;
    const failed_start r = run_expecting_failure(p, {"DISPLAY=:98765"});
    std::printf("DISPLAY=:98765: %s after %.3f s (%.3f s asleep): %s", r.how.c_str(), r.seconds, r.asleep, r.err.c_str());
    ASSERT_TRUE(r.ended) << "still running after 10 s";
    EXPECT_EQ(r.code, 1) << r.how;
    EXPECT_LT(r.asleep, 1.0) << r.seconds << " s in all";
    EXPECT_NE(r.err.find(":98765"), std::string::npos) << "the message names the display: " << r.err;
}

TEST(exercise_failure, no_opengl_visual_ends_at_once_naming_the_step)
{
    session s;
    ASSERT_TRUE(start_x_server(s.server, {"-extension", "GLX"}, milliseconds(20000), &s.why))
        << s.why;
    child_process p;
    const failed_start r = run_expecting_failure(p, {"DISPLAY=" + s.server.name});
    std::printf("no GLX: %s after %.3f s (%.3f s asleep): %s", r.how.c_str(), r.seconds, r.asleep, r.err.c_str());
    ASSERT_TRUE(r.ended) << "still running after 10 s";
    EXPECT_NE(r.code, 0) << r.how;
    EXPECT_GT(r.code, 0) << "ended by a signal, not by its own failure path: " << r.how;
    EXPECT_LT(r.asleep, 1.0) << r.seconds << " s in all";
    EXPECT_NE(r.err.find("fraktale: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("OpenGL"), std::string::npos) << "the message names the step: " << r.err;
}

// The server goes away while the program waits for input, and while it draws.
class exercise_failure_display_lost : public ::testing::TestWithParam<bool> {};

TEST_P(exercise_failure_display_lost, ends_within_a_second_with_a_message)
{
    const bool drawing = GetParam();
    session s;
    ASSERT_TRUE(s.start()) << s.why;
    if (drawing) {
        // The fine raster over a large window keeps the program drawing for a while.
        ASSERT_TRUE(s.xdotool({"windowsize", std::to_string(s.top), "1000", "760"}));
        // What one whole fine picture costs here, '3' alone (the menu's and the resize's
        // repaints would count too), then a quarter into the next one: a fixed amount would be
        // past its end on a fast machine.
        ASSERT_TRUE(s.menu("f", "l")) << s.why;
        ASSERT_TRUE(s.wait_idle(answer_limit)) << s.why;
        long long cpu = cpu_ms(s.program.pid);
        ASSERT_TRUE(s.point_at_client_centre() && s.xdotool({"key", "3"})) << s.why;
        ASSERT_TRUE(s.wait_idle(answer_limit)) << s.why;
        const long long whole_cpu_ms = cpu_ms(s.program.pid) - cpu;
        cpu = cpu_ms(s.program.pid);
        ASSERT_TRUE(s.xdotool({"key", "3"})) << s.why;
        ASSERT_TRUE(wait_for_cpu(s.program.pid, cpu, milliseconds(whole_cpu_ms / 4)))
            << "no drawing after '3': " << cpu_ms(s.program.pid) - cpu << " of "
            << whole_cpu_ms << " ms";
    } else {
        ASSERT_TRUE(s.point_at_client_centre() && s.xdotool({"key", "3"})) << s.why;
        ASSERT_TRUE(s.wait_idle(answer_limit)) << s.why;
    }
    ASSERT_TRUE(is_running(s.program)) << how_it_ended(s.program)
                                       << read_text_file(s.program.err_path);
    disconnect_display();  // our own connection would go down with the server too
    // From the moment the server is gone: killed and reaped, its connections closed.
    kill_process(s.server.process);
    const double busy_before = busy_seconds(s.program.pid);
    const auto start = steady::now();
    double busy_after = -1;
    const bool ended = wait_exit_busy(s.program, milliseconds(10000), &busy_after) >= 0;
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    // On a busy machine the end may wait for a CPU; what must stay short is the time it waits
    // for anything else.
    const double asleep =
        busy_before < 0 || busy_after < 0 ? seconds : std::max(0.0, seconds - (busy_after - busy_before));
    const std::string err = read_text_file(s.program.err_path);
    std::printf("display lost%s: %s after %.3f s (%.3f s asleep): %s", drawing ? " while drawing" : "",
                how_it_ended(s.program).c_str(), seconds, asleep, err.c_str());
    ASSERT_TRUE(ended) << "still running 10 s after the server went away";
    EXPECT_GT(exit_status_code(s.program), 0) << how_it_ended(s.program);
    EXPECT_LT(asleep, 1.0) << seconds << " s in all";
    EXPECT_NE(err.find("fraktale: "), std::string::npos) << err;
    EXPECT_NE(err.find("X display"), std::string::npos) << "the message says what was lost: " << err;
}

INSTANTIATE_TEST_SUITE_P(idle_or_drawing, exercise_failure_display_lost, ::testing::Bool());
