// The check names a rubric may use: every scenario's and sequence's, and the walks' of the most
// a run makes.
#include "rubric.h"
#include "scenarios.h"

bool load_checker_rubric(const std::string& path, rubric* out, std::string* error)
{
    const std::string file = path.empty() ? default_rubric_path() : path;
    if (file.empty()) {
        *error = "no rubric.json installed beside the command (lib/fraktale-check): --rubric FILE "
                 "names one";
        return false;
    }
    std::vector<std::string> known;
    for (const scenario& sc : all_scenarios(1, 100))
        known.push_back(sc.name);
    return load_rubric(file, known, out, error);
}
