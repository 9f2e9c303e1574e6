// report.html: a run's record for a student, readable offline from the report's folder (inline
// CSS, no script, the pictures by relative path): the program, its verdict and counts, then each
// check, the differing ones first, with its steps, its three pictures side by side and its
// message; last the marks by behaviour (rubric.h), their total also at the top.
#pragma once

#include <string>

#include "report_records.h"

// Every text from the program or a message is escaped.
std::string report_html(const run_report& run);

// Writes report_html(run) to path; false, with a message on stderr, when it cannot.
bool write_report_html(const std::string& path, const run_report& run);

// Text made safe for HTML, in an element or an attribute.
std::string html_escaped(const std::string& text);
