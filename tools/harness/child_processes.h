// Child processes: started with their output in files, waited for with a timeout, and watched
// through /proc for their CPU time and sleep.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "waits.h"

struct child_process {
    pid_t pid = -1;  // -1 once reaped
    std::string out_path, err_path;
    bool ended = false;
    int status = 0;  // as waitpid gives it, once ended
    double cpu_seconds = -1;  // user and system time of all its threads, once reaped
};

// fork/exec with stdin from /dev/null and stdout/stderr to files; extra_env entries
// "NAME=value" are set and "-NAME" removed in the child only. The child dies with the test
// program.
child_process start_process(const std::vector<std::string>& argv, const std::string& tag,
                            const std::vector<std::string>& extra_env = {});
// The same, with in_child run in the child just before exec (joining a control group, limits).
child_process start_process(const std::vector<std::string>& argv, const std::string& tag,
                            const std::vector<std::string>& extra_env,
                            const std::function<void()>& in_child);
// The exit code once the child has ended (128 + signal if killed), again on later calls; -1
// after the timeout.
int wait_exit(child_process& child, milliseconds timeout);
// The seconds a child's threads have spent on a CPU or waiting in the queue for one, added up:
// the part of its time that a busy machine stretches. So far, or in all once it has ended (a
// thread that ended meanwhile counts as last seen). -1 if unknown.
double busy_seconds(pid_t pid);
// wait_exit that also gives busy_seconds at the child's end, read before it is reaped.
int wait_exit_busy(child_process& child, milliseconds timeout, double* busy);
bool is_running(child_process& child);
// Kills and reaps a child that is still running.
void kill_process(child_process& child);
// SIGTERM, then SIGKILL if it has not ended within grace.
void terminate_process(child_process& child, milliseconds grace);
// "exit code N", "killed by signal N" or "still running".
std::string how_it_ended(const child_process& child);
// The code it passed to exit, or -1 unless it ended that way (a signal is not an exit code).
int exit_status_code(const child_process& child);
std::string read_text_file(const std::string& path);
// CPU time of a process, all its threads, in milliseconds (to the kernel's tick); -1 if it is gone.
long long cpu_ms(pid_t pid);
// The same in clock ticks, also of a process that has ended and is not reaped yet (a zombie
// keeps what it used); -1 once it is gone.
long long cpu_ticks(pid_t pid);
// Whether every thread of a process sleeps; false if it is gone.
bool process_asleep(pid_t pid, bool* asleep);
// Waits until the process has served what it was sent: after a round trip to the X server, its
// main thread and the X server's asleep with no CPU time added over 100 ms. False after the
// guard or if the process is gone.
bool wait_until_idle(pid_t pid, milliseconds guard = event_guard);
// Waits until the process has used more than amount of CPU time since it had used since_ms (of
// cpu_ms): it is well into a piece of work, however slowly the machine runs it. False after the
// guard or if the process is gone.
bool wait_for_cpu(pid_t pid, long long since_ms, milliseconds amount, milliseconds guard = event_guard);
// Runs a command to its end; its exit code, or -1 if it had to be killed after the timeout.
int run_command(const std::vector<std::string>& argv, milliseconds timeout,
                const std::vector<std::string>& extra_env = {});
// CPU time of a process's main thread in clock ticks, and whether it sleeps; false if it is gone.
bool main_thread_cpu(pid_t pid, long* ticks, bool* asleep);
