// The run's reports: the pictures of each scenario, report.md and the table on the terminal.
#pragma once

#include <string>

#include "report_data.h"
#include "rubric.h"

// Makes the folder of the reports, by default fraktale-check-YYYYmmdd-HHMMSS here (out_dir
// then names it); false, said on stderr, when it cannot be made.
bool make_report_folder(std::string& out_dir);

// Writes every report of the run into out_dir (which exists) and prints the table, with the marks
// by behaviour of marks.
void write_reports(const run_record& run, const std::string& out_dir, const rubric& marks);

// 0 when every scenario matches, 2 when none could be run, else 1.
int exit_code(const run_record& run);
