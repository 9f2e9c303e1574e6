// report.json: a run's record for a grading system, one file per program. Its shape is
// "fraktale-check-report/1", described in docs/check-report.md and docs/check-report.schema.json.
#pragma once

#include <string>

#include "report_data.h"

// The report as JSON text, UTF-8 (a byte that is not UTF-8, from a program's box text say, is
// replaced), ending in a newline.
std::string report_json(const run_record& run);

// Writes report_json(run) to path; false, with a message on stderr, when it cannot.
bool write_report_json(const std::string& path, const run_record& run);
