// The class's pages for a teacher's laptop: index.html, a row per submission sorted by name
// (name, verdict, score, and each differing check with its one-line message, all in plain
// sight), and index-by-score.html, the same sorted by score; below, behind a details element, the
// grid of every check. No script, nothing loaded from elsewhere: the sort is the second page.
#pragma once

#include <string>
#include <vector>

#include "class_summary.h"

// Writes OUT_DIR/index.html and OUT_DIR/index-by-score.html; false, with *error, when it cannot.
bool write_class_pages(const std::string& out_dir, const std::vector<class_row>& rows,
                       const std::vector<std::string>& columns, std::string* error);

// The first line of a message, at most MAX bytes, cut at a whole UTF-8 character with "…".
std::string one_line(const std::string& message, size_t max);
