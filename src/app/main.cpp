// The entry procedure: start up, serve the window until it is closed, exit 0.
#include "app/view_state.h"
#include "platform/kit.h"

int main()
{
    start_up();
    kit_main_loop(display_frame);
    return 0;
}
