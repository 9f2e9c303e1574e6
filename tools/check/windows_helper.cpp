/*
 * Runs the helper under Wine to its end and hands back its output or a short reason for the
 * failure, and turns label text into UTF-8.
 */
#include "windows_helper.h"

#include "run_environment.h"
#include "sandbox.h"
#include "x_session.h"

bool run_windows_helper(const std::string& helper, const std::vector<std::string>& args,
                        std::string* out, std::string* error)
{
    // In the sandbox, the helper's copy there: the same prefix and wineserver as the program.
    const bool inside = sandbox_running();
    std::vector<std::string> argv = {"wine", inside ? sandboxed_helper() : helper};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process p = inside ? start_sandboxed(argv, "windows-helper", sandbox_wine_environment())
                             : start_process(argv, "windows-helper");
    // A helper killed by a signal gives 128 plus the signal's number here, not a negative value,
    // so it is the exit code check below that catches it.
    if (wait_exit(p, milliseconds(20000)) < 0) {
        kill_process(p);
        *error = "the Windows helper did not end within 20 s";
        return false;
    }
    *out = read_text_file(p.out_path);
    if (exit_status_code(p) != 0) {
        std::string err = read_text_file(p.err_path);
        // Only the first line of stderr is quoted; without a newline, find gives npos and substr
        // takes it all.
        const size_t end = err.find('\n');
        *error = "the Windows helper failed (" + how_it_ended(p) + ")" +
                 (err.empty() ? std::string() : ": " + err.substr(0, end));
        return false;
    }
    return true;
}

std::string utf8_from_1252(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // Latin-1 and Windows-1252 agree on the letters the labels use.
        if (c < 0x80) {
            out += (char)c;
        } else {
            // The lead byte carries the top 2 bits and the next one the low 6: 0xE9 becomes 0xC3
            // 0xA9.
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}
