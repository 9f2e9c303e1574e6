// The display cycle, the projection and the start-up, on the offscreen backend.
#include "offscreen_fixture.h"

#include "fractal/mandel.h"

TEST(display_cycle, first_frame_is_black_and_nothing_is_current)
{
    start_program();
    EXPECT_EQ(view_state.current_action, nullptr);
    EXPECT_EQ(pixel_at(10, 10), (rgb{0, 0, 0}));
    EXPECT_EQ(pixel_at(150, 137), (rgb{0, 0, 0}));
    EXPECT_EQ(offscreen_swaps(), 1);
}
