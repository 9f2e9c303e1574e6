// The checks as a teacher reads them: for each scenario, sequence and walk by name, a sentence of
// what it looks at, its steps as a person would make them, and where to look when it fails.
#pragma once

#include <string>

#include "report_data.h"

// The record of one check that ran (or could not). verdict is one of matches, differs,
// unfinished, not_run; what is the checker's own short wording, used for a name this table does
// not know. seed and walks make the walks' steps again, as the run made them.
check_record check_record_of(const std::string& name, const std::string& what,
                             const std::string& verdict, const std::string& message,
                             bool has_pictures, long long time_ms, unsigned long long seed,
                             int walks);

// The run's record without its checks; the verdict follows from the exit code.
run_record run_record_of(const std::string& program, unsigned long long seed, int walks,
                         int exit_code, long long duration_ms);
