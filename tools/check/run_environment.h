// What a run sets up around the program under test and undoes on every way out, Ctrl-C included:
// the private X server, the Wine prefix with its wineserver, the children's scratch folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "x_session.h"

// TMPDIR, or /tmp: where a run's folders go.
std::string temp_folder();
// A fresh folder KIND-PID.XXXXXX in the temporary folder, named after this checker, its path copied
// into out (plain data, for the signal handler to remove); false if it could not be made.
bool make_run_folder(const std::string& kind, char* out, size_t size);
// The pid in a name "PREFIX<pid>" or "PREFIX<pid>.<anything>"; 0 for any other name.
pid_t pid_in_name(const std::string& name, const std::string& prefix);
// What a checker killed outright (SIGKILL, a crash, the OOM killer) could not remove: its
// sandbox, the X server's cookie, the children's output, a Wine prefix of some hundred MB.
void remove_run_left_by(pid_t checker);
// The same for every checker that has ended, where its folders are older than any run (one in
// another PID namespace looks ended, but not for hours). Done at the start of each run.
void remove_runs_left_behind();

// A Windows program, run under Wine: a name ending in .exe, in any case.
bool is_windows_program(const std::string& path);

// The program under test while it runs (-1 otherwise): the signal handler kills it.
extern pid_t program_pid;

// Signals end the run cleanly (program, X server, Wine prefix removed); SIGALRM is the run's
// backstop and exits with 2.
void install_signal_handlers();
// The private X server, named in DISPLAY and connected to; empty, or why it could not be.
std::string start_run_x_server(x_server& server);
// A fresh Wine prefix and one wineserver for the run; empty, or why it could not be.
std::string start_run_wine();
// The process of the run's X server, or -1 while there is none.
pid_t run_x_server_pid();
// The X server's cookie file (XAUTHORITY), once the server is started.
const char* x_authority();
// Wine's variables for a process in the sandbox: the prefix in its scratch.
std::vector<std::string> sandbox_wine_environment();
// Ends what the two above started, and the sandbox.
void end_run(x_server& server);
