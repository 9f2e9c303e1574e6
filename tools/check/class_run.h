// A class run: many programs (a course's hand-ins) checked in one command, each by a checker
// process of its own with its own X server, Wine prefix and report folder, and summed up in
// index.html, summary.csv and, if asked, JSON.
//
//   fraktale_check PROGRAM PROGRAM... | --class DIR [PROGRAM...]  [--out DIR] [--jobs N]
//                  [--json FILE] [--seed N] [--walks N] [--only NAME,...] [--box-reader EXE]
#pragma once

#include "options.h"

// Runs the class the options name (check_options::class_run); the exit code is 0 when every
// program matches, 1 when any differs, 2 when any could not be run (or none could be found).
int class_run(const check_options& options);
