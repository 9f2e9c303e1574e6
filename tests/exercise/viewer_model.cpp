// The viewer's model: its states, their repaints and the pictures they predict.
#include "viewer_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace viewer_model {

std::string name_of(const rgb8& c)
{
    if (near(c, black, 2))
        return "black";
    if (near(c, blue, 2))
        return "blue";
    if (near(c, brown, 2))
        return "brown";
    char text[48];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", c.r, c.g, c.b);
    return text;
}

namespace {

// An action of the exercise's table: the fields it sets, and no tilt where it projects.
model applied(model s, const exercise::settings_action& a)
{
    if (a.sets_world)
        s.world = a.world;
    if (a.raster)
        s.raster = a.raster;
    if (a.max_iter)
        s.max_iter = a.max_iter;
    if (a.colortyp)
        s.scheme = a.colortyp;
    if (a.applies_projection)
        s.tilt = 0;
    return s;
}

// What one repaint leaves behind: the actions that set parameters set them (and those that
// re-apply the projection drop a tilt); a figure sets its clear colour for the next repaint.
model repainted(model s)
{
    s.forced_on = model::none_colour;
    switch (s.action) {
    case act::figure_1: s.clear = blue; break;
    case act::figure_2: s.clear = brown; break;
    case act::colortyp: return applied(s, exercise::colortyp_action(s.which));
    case act::raster_fine: return applied(s, exercise::raster_fine_action);
    case act::raster_medium: return applied(s, exercise::raster_medium_action);
    case act::reset: return applied(s, exercise::reset_world_action);
    case act::beispiel: return applied(s, exercise::beispiel_action(s.which));
    case act::none:
    case act::mandel: break;
    }
    return s;
}

}  // namespace

std::string describe(const model& s)
{
    static const char* const names[] = {"none", "'3'", "figure 1", "figure 2", "colortyp",
                                        "fine raster", "medium raster", "reset", "beispiel"};
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s%s world %.17g..%.17g x %.17g..%.17g, %d x %d cells, %d iterations, "
                  "scheme %d, tilt %d, clear %s",
                  names[(int)s.action],
                  s.which ? (" " + std::to_string(s.which) + ",").c_str() : ",", s.world.xmin,
                  s.world.xmax, s.world.ymin, s.world.ymax, s.raster, s.raster, s.max_iter,
                  s.scheme, s.tilt, name_of(s.clear).c_str());
    return text;
}

// Every state the viewer can be in after the event, from every state it could be in before:
// whether the repaint an earlier event asked for came before this one depends on timing, so
// each state is taken with and without that repaint. Menu commands repaint at once.
void apply(std::vector<model>& states, const user_event& e)
{
    std::vector<model> next;
    for (const model& before : states)
        for (const model& s0 : {before, repainted(before)}) {
            model s = s0;
            // Each of these asks for a repaint, which ends what a forced one showed.
            if (e.kind == ev::select || e.kind == ev::tilt || e.kind == ev::click ||
                e.kind == ev::resize)
                s.forced_on = model::none_colour;
            switch (e.kind) {
            case ev::select: s.action = e.action, s.which = 0; break;
            case ev::tilt: s.tilt += e.degrees; break;
            case ev::click:
                s.world = e.button == 1 ? zoom_in(s.world, e.x, e.y, e.width, e.height)
                                        : zoom_out(s.world, e.x, e.y, e.width, e.height);
                s.tilt = 0;
                break;
            case ev::menu: {
                s.action = e.action, s.which = e.which;
                const rgb8 on = s.clear;
                s = repainted(s);
                s.forced_on = on;
                break;
            }
            case ev::resize: s.tilt = 0; break;
            case ev::idle_key:
            case ev::escape_beside:
            case ev::escape_in_menu: break;
            }
            if (std::find(next.begin(), next.end(), s) == next.end())
                next.push_back(s);
        }
    states = next;
}

// The pictures the last repaint can show at width x height, from each state the model allows:
// the repaint runs the action on the clear colour in force before it, once or twice (an
// uncovered menu may add one), or it was the forced repaint of a last menu command. Figure 2 is
// new at every repaint; its picture is any from the first one not yet seen on.
std::vector<prediction> predict(const std::vector<model>& states, int width, int height,
                                int figure_2_from, int figure_2_to)
{
    std::vector<prediction> out;
    for (const model& before : states) {
        // Pairs of the state a repaint starts from and the one it leaves.
        std::vector<std::pair<model, model>> repaints = {{before, repainted(before)},
                                                         {repainted(before),
                                                          repainted(repainted(before))}};
        if (before.forced_on != model::none_colour) {
            model start = before;
            start.clear = before.forced_on;
            repaints.push_back({start, before});
        }
        for (const auto& [s, drawn_state] : repaints) {
            model drawn = drawn_state;
            drawn.forced_on = model::none_colour;
            const std::string what = describe(drawn) + ", on " + name_of(s.clear);
            switch (drawn.action) {
            case act::none: {
                prediction p{what + " (nothing current)", {}, drawn};
                for (int y = 1; y < height; y += 7)
                    for (int x = 1; x < width; x += 7)
                        p.samples.push_back({x, y, s.clear});
                out.push_back(p);
                break;
            }
            case act::figure_1:
                out.push_back({what, figure_1_background_samples(width, height, s.clear,
                                                                 drawn.world, drawn.tilt),
                               drawn});
                break;
            case act::figure_2:
                for (int i = figure_2_from; i <= figure_2_to; ++i)
                    out.push_back({what + ", picture " + std::to_string(i),
                                   figure_2_samples(i, width, height, s.clear, drawn.world,
                                                    drawn.tilt),
                                   drawn, i});
                break;
            default:
                out.push_back({what, mandel_samples({drawn.world, drawn.raster, drawn.max_iter,
                                                     drawn.scheme},
                                                    width, height, drawn.tilt, s.clear),
                               drawn});
            }
        }
    }
    return out;
}
}  // namespace viewer_model
