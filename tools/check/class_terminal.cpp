/*
 * Prints a class run to standard output: a progress line, lines above it and a closing table.
 * next_code_point decodes UTF-8 for both terminal_text, which cleans names and notes, and
 * display_width, which measures them for padding. progress_line remembers its last text and
 * whether it is on the screen, so that print can put it back under a new line and clear can remove
 * it. Off a terminal, settle must come before the show that is to be written.
 */
#include "class_terminal.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "class_score.h"

namespace {

// One code point from UTF-8 at text[*at]; -1 for a byte that starts none (the byte is passed).
long next_code_point(const std::string& text, size_t* at)
{
    // *at must be inside the text. Each path below moves it on by at least one byte, which is what
    // ends the callers' loops.
    const unsigned char c = (unsigned char)text[*at];
    // The lead byte tells how many bytes follow: 0xC3 gives 1, while a continuation byte such as
    // 0x80 gives -1.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A character cut off by the end of the text counts as a bad byte: 0xC3 as the last byte needs
    // one more, so it is passed alone.
    if (extra < 0 || *at + (size_t)extra >= text.size() + (extra == 0 ? 1 : 0)) {
        ++*at;
        return -1;
    }
    // The mask keeps the lead byte's payload bits. For 0xC3 0xA9 it is 0x1F, which leaves 3, and 3
    // << 6 | 0x29 gives 0xE9.
    long code = extra == 0 ? c : c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = (unsigned char)text[*at + (size_t)i];
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is passed, so that the byte that broke the sequence can still
            // start a character of its own.
            ++*at;
            return -1;
        }
        code = code << 6 | (next & 0x3F);
    }
    // The smallest code for each length rejects overlong forms: 0xC0 0xAF would decode to 0x2F,
    // which is below 0x80. Surrogates and codes past 0x10FFFF are rejected as well.
    static const long smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++*at;
        return -1;
    }
    *at += (size_t)extra + 1;
    return code;
}

// Control characters count as one column, as undecodable bytes do in display_width, which matches
// the single '?' terminal_text writes for either.
int width_of(long code)
{
    if ((code >= 0x300 && code <= 0x36F) || (code >= 0x200B && code <= 0x200F) ||
        (code >= 0xFE00 && code <= 0xFE0F))
        return 0;
    if ((code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
        (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
        (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
        (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1FAFF) ||
        (code >= 0x20000 && code <= 0x3FFFD))
        return 2;
    return 1;
}

std::string padded(const std::string& text, size_t width)
{
    const size_t shown = display_width(text);
    // A text wider than the column is returned whole; the test keeps the unsigned subtraction from
    // wrapping round.
    return text + std::string(width > shown ? width - shown : 0, ' ');
}

}  // namespace

std::string terminal_text(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t from = at;
        const long code = next_code_point(text, &at);
        // The first test also catches -1, so each undecodable byte becomes one '?'. The last range
        // holds the C1 controls, some of which a terminal may obey like an escape sequence.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
            out += '?';
        else
            out.append(text, from, at - from);
    }
    return out;
}

size_t display_width(const std::string& text)
{
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const long code = next_code_point(text, &at);
        width += code < 0 ? 1 : (size_t)width_of(code);
    }
    return width;
}

std::string count_words(size_t count, const std::string& thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string ended_line(const class_row& row, std::chrono::steady_clock::time_point started)
{
    // Whole seconds, cut and not rounded: 31.9 s is shown as 31 s.
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
    std::string line = terminal_text(row.name) + ": " + verdict_words(row.verdict);
    const class_score score = score_of(row);
    if (score.scored)
        line += ", score " + score_words(score);
    line += ", " + std::to_string(seconds) + " s";
    if (!row.note.empty())
        line += ": " + terminal_text(row.note);
    return line;
}

void progress_line::show(size_t done, size_t running, size_t waiting)
{
    const std::string text = std::to_string(done) + " of " + std::to_string(done + running + waiting) +
                             " done, " + std::to_string(running) + " running, " +
                             std::to_string(waiting) + " waiting";
    if (terminal_) {
        // Return to the first column and erase to the end of the line, so that a shorter text
        // leaves nothing of a longer one. An unchanged line still on the screen is not drawn
        // again.
        if (text != text_ || !drawn_)
            std::cout << "\r\033[K" << text << std::flush;
        drawn_ = true;
    } else if (settled_) {
        std::cout << text << "\n" << std::flush;
        // One settle allows one line, so further calls of show write nothing until another check
        // has ended.
        settled_ = false;
    }
    text_ = text;
}

void progress_line::print(const std::string& line)
{
    if (terminal_ && drawn_)
        std::cout << "\r\033[K";
    std::cout << line << "\n";
    if (terminal_ && drawn_)
        std::cout << text_;
    std::cout << std::flush;
}

void progress_line::clear()
{
    if (terminal_ && drawn_)
        std::cout << "\r\033[K" << std::flush;
    // Makes the next show draw the line even if its text has not changed.
    drawn_ = false;
}

void print_class_table(const std::vector<class_row>& rows)
{
    struct line {
        std::string name, verdict, score, which;
    };
    // The heading is an ordinary line, so its words count towards the column widths too.
    std::vector<line> lines = {{"program", "verdict", "score", "not matching"}};
    for (const class_row& row : rows) {
        line l{terminal_text(row.name), verdict_words(row.verdict), score_words(score_of(row)), ""};
        for (const class_result& r : row.results)
            if (r.verdict != "matches")
                l.which += (l.which.empty() ? "" : " ") + terminal_text(r.name) + ":" +
                           terminal_text(r.verdict);
        // A program that was not checked gives its reason in place of a list of results.
        if (row.verdict == "not_run" || row.verdict == "skipped")
            l.which = terminal_text(row.note);
        if (!row.identical_to.empty())
            l.which = "identical to " + terminal_text(row.identical_to) +
                      (l.which.empty() ? "" : "; " + l.which);
        lines.push_back(l);
    }
    // Widths are measured in terminal columns, not bytes, or names with accents or wide characters
    // would push the later columns out of line.
    size_t name_width = 0, verdict_width = 0, score_width = 0;
    for (const line& l : lines) {
        name_width = std::max(name_width, display_width(l.name));
        verdict_width = std::max(verdict_width, display_width(l.verdict));
        score_width = std::max(score_width, display_width(l.score));
    }
    for (const line& l : lines) {
        std::string text = padded(l.name, name_width) + "  " + padded(l.verdict, verdict_width) +
                           "  " + padded(l.score, score_width) + "  " + l.which;
        // An empty last column would leave the separator and padding at the end of the line.
        text.erase(text.find_last_not_of(' ') + 1);
        std::cout << text << "\n";
    }
    std::cout << std::flush;
}
