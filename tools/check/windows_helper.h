// The Windows helper (box_text.exe), run under the same Wine as the program under test, for what
// only Windows knows of its window (a box's text; the menu bar's labels and whether the class icon
// is the right one, read inside the program's process by window_reader.dll), and to minimise and
// restore the window as Windows would.
#pragma once

#include <string>
#include <vector>

// Runs the helper with args. True with its output when it ended with exit code 0; false with why.
bool run_windows_helper(const std::string& helper, const std::vector<std::string>& args,
                        std::string* out, std::string* error);

// Windows-1252 text (the labels' encoding) as UTF-8, for the report.
std::string utf8_from_1252(const std::string& text);
