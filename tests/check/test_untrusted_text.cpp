// What the checker quotes of a program's text: nothing that acts on a terminal or is not UTF-8,
// and no more than its limit, cut where a character ends.
#include <gtest/gtest.h>

#include <string>

#include "untrusted_text.h"

namespace {

// Runs untrusted_text over a table of byte strings, comparing the whole result, and once more
// without a limit. What must not reach a terminal becomes '?', a newline becomes a backslash and
// an n, and a cut text ends in three dots that the limit does not count.
struct quoting {
    const char* what;
    std::string text;
    size_t limit;
    std::string quoted;
};

// A well-formed control character gives one '?', as C2 9B does; a malformed sequence gives one for
// each byte, so ED A0 80 gives three.
const quoting cases[] = {
    {"plain text stays", "hostile: no network", 120, "hostile: no network"},
    {"UTF-8 stays", "Musterl\xC3\xB6sung \xE2\x82\xAC \xF0\x9F\x98\x80", 120,
     "Musterl\xC3\xB6sung \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"markup is text to the caller, kept", "<script>alert(1)</script>", 120,
     "<script>alert(1)</script>"},
    {"a terminal's escape and bell", "a\x1b[2J\x1b]0;x\x07z", 120, "a?[2J?]0;x?z"},
    {"a newline shown, a carriage return and a tab hidden", "one\r\ntwo\tthree", 120,
     "one?\\ntwo?three"},
    {"DEL", "a\x7f" "b", 120, "a?b"},
    {"C1 controls as UTF-8 (CSI, NEL)", "a\xC2\x9B" "2J\xC2\x85z", 120, "a?2J?z"},
    {"Windows-1252 bytes, no UTF-8", "Gr\xF6\xDF" "e", 120, "Gr??e"},
    {"an overlong slash and a surrogate", "\xC0\xAF.\xED\xA0\x80.", 120, "??.???."},
    {"a sequence cut off at the end", "ab\xE2\x82", 120, "ab??"},
    {"exactly the limit: not cut", "abcde", 5, "abcde"},
    {"one more: cut", "abcdef", 5, "abcde..."},
    {"cut before a character that would not fit", "abcd\xC3\xB6", 5, "abcd..."},
    {"a long line cut to 120", std::string(5000, 'x'), 120, std::string(120, 'x') + "..."},
    {"nothing", "", 120, ""},
};

TEST(untrusted_text, quotes_only_what_cannot_act)
{
    for (const quoting& c : cases)
        EXPECT_EQ(untrusted_text(c.text, c.limit), c.quoted) << c.what;
}

TEST(untrusted_text, cuts_to_the_default_of_120_bytes)
{
    // Each C3 needs a continuation byte but meets another C3 or the x, so each becomes one '?'.
    const std::string quoted = untrusted_text(std::string(300, '\xC3') + "x");
    EXPECT_EQ(quoted, std::string(120, '?') + "...");
}

}  // namespace
