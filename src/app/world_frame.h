// How world coordinates reach OpenGL. OpenGL keeps matrices and vertices in single precision:
// a cell of a deep world window (or any vertex of a far-out one) cannot be placed within a pixel
// that way. There the renderer, the figures and the tilt hand OpenGL coordinates relative to an
// origin near the window, in units of a power of two near its size, worked out in double; the
// projection of the window is loaded in that frame. At ordinary sizes the origin is 0 and the
// unit 1, and OpenGL gets world coordinates, glOrtho and glRotated as before.
#pragma once

#include <GL/gl.h>

struct frame_state {
    double origin_x, origin_y;  // world point at local (0, 0); 0 at ordinary sizes
    double zoom;                // local = (world - origin) * zoom; a power of two, 1 at ordinary sizes
    bool local;                 // the projection was loaded by us, not by glOrtho
    double tilt;                // degrees turned about the real axis since the projection was loaded
    double left, right, bottom, top;  // the world window in local coordinates
};

extern frame_state frame;

// Loads the projection of the world window in view_state onto a viewport of width x height
// pixels, choosing the frame for it; drops any tilt. Called by on_reshape and apply_projection.
void load_world_frame(int width, int height);

// A vertex in world coordinates, inside glBegin/glEnd.
inline void world_vertex(double x, double y, double z)
{
    // Exact at ordinary sizes: (x - 0) * 1 is x, so OpenGL gets the world coordinates unchanged.
    glVertex3d((x - frame.origin_x) * frame.zoom, (y - frame.origin_y) * frame.zoom, z * frame.zoom);
}

// Multiplies the current matrix by a translation by a world vector.
void world_translate(double x, double y, double z);

// Turns the picture about the world's real axis (y = 0, z = 0) by degrees, on top of the tilt
// already in force.
void world_tilt(double degrees);
