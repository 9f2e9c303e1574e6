// The preset and setting actions: set their fields of view_state, then draw the set.
#include "app/view_state.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"

// Skips apply_projection, unlike the two setters below, because no bound or raster changes; a tilt
// therefore survives a change of scheme.
static void set_colortyp(int colortyp)
{
    view_state.colortyp = colortyp;
    draw_mandel();
}

// One value serves both directions, and the world bounds stay untouched, so a zoomed view is
// redrawn in place.
static void set_raster(int raster, int max_iter)
{
    view_state.raster_x = raster;
    view_state.raster_y = raster;
    view_state.max_iter = max_iter;
    apply_projection();
    draw_mandel();
}

struct world_preset {
    double xmin, xmax, ymin, ymax;
    int raster;
    int max_iter;
    int colortyp;  // 0: unchanged
};

static const world_preset reset_preset = {-3.0, 1.0, -2.0, 2.0, 2, 40, 0};
// Each window is square: 0.02 wide and high for the first two, then 0.01 and 0.005. The first two
// differ only in scheme.
static const world_preset examples[4] = {
    {-1.87, -1.85, -0.01, 0.01, 1, 256, 2},
    {-1.87, -1.85, -0.01, 0.01, 1, 256, 1},
    {-0.58, -0.57, -0.49, -0.48, 1, 256, 2},
    {-0.77, -0.765, 0.1, 0.105, 1, 256, 3},
};

static void set_world(const world_preset& p)
{
    view_state.xmin = p.xmin;
    view_state.xmax = p.xmax;
    view_state.ymin = p.ymin;
    view_state.ymax = p.ymax;
    view_state.raster_x = p.raster;
    view_state.raster_y = p.raster;
    view_state.max_iter = p.max_iter;
    // Reset carries 0, so after beispiel_4 it goes back to the full window but still draws in
    // scheme 3.
    if (p.colortyp != 0)
        view_state.colortyp = p.colortyp;
    apply_projection();
    draw_mandel();
}

void mandel_colortyp_1(void) { set_colortyp(1); }
void mandel_colortyp_2(void) { set_colortyp(2); }
void mandel_colortyp_3(void) { set_colortyp(3); }
void mandel_colortyp_4(void) { set_colortyp(4); }

void raster_fine(void) { set_raster(1, 256); }
// The same raster and limit as reset_preset; coming from fine or coarse, this also lowers the
// limit from 256 to 40.
void raster_medium(void) { set_raster(2, 40); }
void raster_coarse(void) { set_raster(16, 256); }

void reset_world(void) { set_world(reset_preset); }
void beispiel_1(void) { set_world(examples[0]); }
void beispiel_2(void) { set_world(examples[1]); }
void beispiel_3(void) { set_world(examples[2]); }
void beispiel_4(void) { set_world(examples[3]); }
