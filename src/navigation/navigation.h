// View navigation: zoom by mouse click, tilt by arrow keys, and the preset and setting actions.
#pragma once

struct kit_event_rec;

// Left button down: world window 0.4 times as wide and high, centred on the clicked point.
void zoom_in_at(kit_event_rec* event);
// Right button down: world window 4 times as wide and high, centred on the clicked point.
void zoom_out_at(kit_event_rec* event);
// Up and Down: turn the current matrix by -5 and +5 degrees about the real axis.
void tilt_up(void);
void tilt_down(void);

// Actions: colour scheme only; the world window, raster and matrix stay as they are.
void mandel_colortyp_1(void);
void mandel_colortyp_2(void);
void mandel_colortyp_3(void);
void mandel_colortyp_4(void);
// Actions: raster and iteration limit; keep the world window, drop the tilt.
void raster_fine(void);
void raster_medium(void);
void raster_coarse(void);
// Actions: a world window of their own with raster and limit; examples set the scheme too.
void reset_world(void);
void beispiel_1(void);
void beispiel_2(void);
void beispiel_3(void);
void beispiel_4(void);
