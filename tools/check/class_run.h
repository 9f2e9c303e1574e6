// A class run: many programs (a course's hand-ins) checked in one command, each by a checker
// process of its own with its own X server, Wine prefix and report folder, and summed up in
// index.html, summary.csv and, if asked, JSON.
//
//   fraktale_check PROGRAM PROGRAM... | --class DIR [PROGRAM...]  [--out DIR] [--jobs N]
//                  [--json FILE] [--seed N] [--walks N] [--only NAME,...] [--box-reader EXE]
#pragma once

// True when the command line names more than one program, or --class, --jobs or --json.
bool class_run_wanted(int argc, char** argv);

// Runs the class; the exit code is 0 when every program matches, 1 when any differs, 2 when any
// could not be run (or the command line is wrong).
int class_run(int argc, char** argv);
