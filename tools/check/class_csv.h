// summary.csv: a row per submission with its verdict, score, the count of its differing checks
// and the first one's message, then a column per check. Two files, as spreadsheets read them:
// summary.csv (RFC 4180: commas, UTF-8), for an English-locale spreadsheet and for programs, and
// summary-semicolon.csv (semicolons, UTF-8 with a byte order mark, decimal commas), which a
// German-locale spreadsheet opens by a double click with its umlauts intact.
#pragma once

#include <string>
#include <vector>

#include "class_summary.h"

bool write_summary_csv(const std::string& path, const std::vector<class_row>& rows,
                       const std::vector<std::string>& columns, std::string* error);
bool write_summary_csv_semicolon(const std::string& path, const std::vector<class_row>& rows,
                                 const std::vector<std::string>& columns, std::string* error);
