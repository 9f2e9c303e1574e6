// The state of this project's program on the offscreen backend (the checker's twin), in words: what
// the expected picture of a step was drawn from, for the report of a step that differs.
#pragma once

#include <string>

std::string describe_expected_state();

// The colour scheme the twin's picture is drawn in; 0 when it draws no picture of the set.
int expected_colour_scheme();
