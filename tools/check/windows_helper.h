// The Windows helper (box_text.exe), run under the same Wine as the program under test, for what
// only Windows knows of its window (a box's text), and to minimise and restore the window as
// Windows would. A menu and a class icon belong to the program's own process under Wine, so the
// helper cannot read those.
#pragma once

#include <string>
#include <vector>

// Runs the helper with args. True with its output when it ended with exit code 0; false with why.
bool run_windows_helper(const std::string& helper, const std::vector<std::string>& args,
                        std::string* out, std::string* error);
