// How long the harness waits for an event, and how it pauses.
#pragma once

#include <chrono>

using std::chrono::milliseconds;

// How long a wait for an event may last before the test gives up: a guard against a hang, not a
// measure of speed. A busy machine can take seconds for what an idle one does at once, and a
// wait that sees its event returns then.
constexpr milliseconds event_guard{60000};

void sleep_for(milliseconds duration);
