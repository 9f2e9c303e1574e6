// The sandbox every process of a check runs in: the program, what it starts, and under Wine the
// wineserver, wineboot and the Windows helper. bubblewrap makes it once a run (its own user,
// PID, network, IPC and UTS namespaces, a root of its own with the system read-only); each
// process then enters it with nsenter, so that Wine's processes share one PID namespace and one
// prefix. Control groups (where the checker may make them), resource limits and a size-limited
// scratch bound what it may use.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "x_session.h"

struct sandbox_limits {
    long long memory_bytes = 2LL << 30;
    int processes = 256;
    int cpu_seconds = 600;
    long long disk_bytes = 512LL << 20;
};
extern sandbox_limits sandbox_limit;

// False, and why, where this machine cannot sandbox (no bwrap, no user namespaces).
bool sandbox_possible(std::string* why);

// Sets up the run's sandbox around a copy of program (and of the Windows helper's files, when
// given), reaching only the X server named display through its socket and the cookie in
// xauthority. Empty, or why it could not be.
std::string start_sandbox(const std::string& program, bool wine, const std::string& helper,
                          const std::string& display, const std::string& xauthority);
bool sandbox_running();
// How the memory and process limits are held here, in words for the log.
std::string sandbox_limits_held();
// The sandbox's PID namespace ("pid:[N]"); the run's folder, which every process of the sandbox
// has among its mounts; and the scratch in it, seen from outside (/tmp inside).
std::string sandbox_namespace();
std::string sandbox_folder();
std::string sandbox_scratch();
// While on, what starts stays out of the memory group (the Wine prefix's files are not the
// program's); turning it off gives the scratch the disk limit beyond what is there.
void sandbox_setting_up(bool on);

// The program's path inside the sandbox, and the helper's.
std::string sandboxed_program();
std::string sandboxed_helper();

// Starts argv inside the sandbox, with the sandbox's clean environment and extra entries
// ("NAME=value").
child_process start_sandboxed(const std::vector<std::string>& argv, const std::string& tag,
                              const std::vector<std::string>& extra_env = {});
// run_command inside the sandbox.
// On failure, how it ended and its stderr's first line in *error when given.
int run_sandboxed(const std::vector<std::string>& argv, milliseconds timeout,
                  const std::vector<std::string>& extra_env = {}, std::string* error = nullptr);

// The process a sandboxed start runs (the child of nsenter), or -1 until it runs.
pid_t sandboxed_pid(const child_process& started, milliseconds wait);

// Every process in the sandbox now (the program, and under Wine its services), by its PID
// outside; none without a sandbox.
std::vector<pid_t> processes_in_sandbox();

// What is running now is the run's own (the anchor, Wine's server and services): kept when a
// scenario ends.
void keep_sandbox_processes();
// Kills every process in the sandbox but those kept: nothing a scenario started outlives it.
void end_sandbox_scenario();
// Begins a scenario's count of what the limits stopped.
void start_sandbox_scenario();
// The limit the sandbox met since the scenario began, in words ("used more than 2 GiB of
// memory"); empty if none. ended is the program's end, for a CPU limit's signal.
std::string sandbox_limit_met(const child_process& program);

// Ends the whole sandbox; safe from a signal handler (plain system calls on plain data).
void end_sandbox();
// The same, and waits until no process of it is left; not from a signal handler.
void end_sandbox_and_wait();

// What the sandbox of a checker killed from outside left: its scratch's mount, its folder and
// its control groups (its processes ended with it).
void remove_sandbox_left_by(pid_t checker);

// "2 GiB", "512 MiB".
std::string bytes_in_words(long long bytes);
