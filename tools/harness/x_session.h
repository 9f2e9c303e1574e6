// The real program under a private X server: the server itself, child processes, windows and
// their pixels, and real input through xdotool. Every wait has a timeout; nothing here hangs.
// One header for all: each part has its own.
#pragma once

#include "child_processes.h"
#include "failure_handler.h"
#include "pixels.h"
#include "waits.h"
#include "x_input.h"
#include "x_server.h"
#include "x_windows.h"
