#pragma once

#include <cstddef>
#include <string>

// Text that comes from the program (its stderr, a box's caption or text, a menu label), fit to
// quote in a verdict: valid UTF-8 with every control character shown as '?' (a newline as
// "\n"), so that nothing of it acts on a terminal or a reader; cut to limit bytes at a
// character's boundary, with "..." when cut.
std::string untrusted_text(const std::string& text, size_t limit = 120);
