// What a class run prints: a line per program when its check ends, one progress line kept in
// place on a terminal, and the final table, aligned by what a terminal shows of each name.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "class_summary.h"

// Text fit for a terminal: control characters and bytes that are no UTF-8 as '?', so that a file
// name cannot move the cursor or recolour the screen.
std::string terminal_text(const std::string& text);

// The columns a terminal gives to UTF-8 text: 0 for a combining mark, 2 for a wide character.
size_t display_width(const std::string& text);

// "1 program", "4 programs".
std::string count_words(size_t count, const std::string& thing);

// "NAME: differs, score 4 of 5, 31 s[: why]" for a program whose check has ended.
std::string ended_line(const class_row& row, std::chrono::steady_clock::time_point started);

// "7 of 20 done, 8 running, 5 waiting": on a terminal one line, drawn again in place when it
// changes; elsewhere (a log file) written out only after a check has ended, once the next
// programs have started, so that the log has one line per change a reader cares about.
class progress_line {
public:
    explicit progress_line(bool terminal) : terminal_(terminal) {}
    void show(size_t done, size_t running, size_t waiting);
    // A line of its own above the progress line.
    void print(const std::string& line);
    // A check has ended: the next show() is written out even off a terminal.
    void settle() { settled_ = true; }
    // Off a terminal, what is left to say; on one, the line removed.
    void clear();

private:
    bool terminal_;
    bool settled_ = false;
    bool drawn_ = false;
    std::string text_;
};

// program, verdict, score and what did not match (or why it was not checked), every name and
// list whole.
void print_class_table(const std::vector<class_row>& rows);
