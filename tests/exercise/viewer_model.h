// A model of the viewer as the X exerciser's random bursts see it: what the viewer keeps between
// events (the current action, the world window, raster, iterations, colour scheme, tilt and
// clear colour), what a repaint and each kind of user event do to that, and the pictures the last
// repaint can show. The events' order is known, not their timing against the repaints, so the
// model keeps every state the viewer can be in.
#pragma once

#include <string>
#include <vector>

#include "expected_pictures.h"

namespace viewer_model {

// The clear colours the program can show with nothing current: the kit's black, and the ones
// the two demonstration figures set (black is the expected pictures').
const rgb8 blue = figure_1_background;
const rgb8 brown = figure_2_background;

// "black", "blue", "brown", or the colour's channels.
std::string name_of(const rgb8& c);

enum class act { none, mandel, figure_1, figure_2, colortyp, raster_fine, raster_medium, reset,
                 beispiel };

// What the viewer keeps between events: the current action and what the pictures depend on.
struct model {
    act action = act::none;
    int which = 0;  // the colour scheme or example an action sets
    world_window world = default_world;
    int raster = exercise::default_raster, max_iter = exercise::default_max_iter,
        scheme = exercise::default_colortyp;
    int tilt = 0;  // degrees
    rgb8 clear = black;
    // After a menu command: the clear colour its forced repaint cleared with, for a picture
    // that no later repaint replaced. Otherwise none.
    rgb8 forced_on = none_colour;
    static constexpr rgb8 none_colour = {-1, -1, -1};
    bool operator==(const model& o) const
    {
        if (forced_on != o.forced_on)
            return false;
        return action == o.action && which == o.which && world.xmin == o.world.xmin &&
               world.xmax == o.world.xmax && world.ymin == o.world.ymin &&
               world.ymax == o.world.ymax && raster == o.raster && max_iter == o.max_iter &&
               scheme == o.scheme && tilt == o.tilt && clear == o.clear;
    }
};

// The state as one line, for a failure message.
std::string describe(const model& s);

enum class ev { select, tilt, idle_key, click, menu, resize, escape_beside, escape_in_menu };

// One user action of a modelled burst, as the xdotool commands that make it.
struct user_event {
    ev kind;
    std::vector<std::string> args;
    std::string described;
    act action = act::none;  // select, menu
    int which = 0;
    int degrees = 0;  // tilt
    int button = 1, x = 0, y = 0;  // click, in client pixels
    int width = 0, height = 0;  // resize: the new client size; click: the size in force
};

// Every state the viewer can be in after the event, from every state it could be in before:
// whether the repaint an earlier event asked for came before this one depends on timing, so
// each state is taken with and without that repaint. Menu commands repaint at once.
void apply(std::vector<model>& states, const user_event& e);

struct prediction {
    std::string what;
    std::vector<sample> samples;
    model drawn;         // the state the repaint leaves
    int figure_2 = -1;  // which of figure 2's pictures, if it is one
};

// The pictures the last repaint can show at width x height, from each state the model allows:
// the repaint runs the action on the clear colour in force before it, once or twice (an
// uncovered menu may add one), or it was the forced repaint of a last menu command. Figure 2 is
// new at every repaint; its picture is any from the first one not yet seen on.
std::vector<prediction> predict(const std::vector<model>& states, int width, int height,
                                int figure_2_from, int figure_2_to);

}  // namespace viewer_model
