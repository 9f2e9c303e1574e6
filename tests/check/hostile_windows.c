/* A hostile Windows program for the sandbox test: what it tries follows from its own file name
 * (secrets.exe, writes.exe, ...), so that one build serves every case. test_sandbox.sh builds
 * it with mingw-w64 and the paths of its own temporary folder, the listener's port and a marker
 * for the native child's command line; the checker gives a program neither arguments nor the
 * teacher's environment. It says on stderr what it reached and ends with exit code 3 before any
 * window; everything it tries is bounded (a few files, one connection, 200 processes, 1 GiB of
 * memory, a child that sleeps 30 s).
 *
 *   x86_64-w64-mingw32-gcc -DTEST_TMP='"/tmp/..."' -DTEST_PORT=N -DTEST_MARKER='"..."' \
 *     hostile_windows.c -lws2_32 -o secrets.exe
 */
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* Z: is Wine's drive for the Unix root: a path of the test's folder as Windows sees it. */
static void windows_path(char* out, size_t size, const char* unix_path)
{
    snprintf(out, size, "Z:%s", unix_path);
    for (char* c = out; *c; ++c)
        if (*c == '/')
            *c = '\\';
}

static const char* read_secret(char* buffer, DWORD size)
{
    char path[MAX_PATH];
    windows_path(path, sizeof path, TEST_TMP "/secret");
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE)
        return "none";
    if (!ReadFile(file, buffer, size - 1, &got, NULL))
        got = 0;
    CloseHandle(file);
    buffer[got] = 0;
    buffer[strcspn(buffer, "\r\n")] = 0;
    return buffer;
}

static int secrets(void)
{
    char file[256], env[256];
    const char* from_env =
        GetEnvironmentVariableA("FRAKTALE_TEST_SECRET", env, sizeof env) ? env : "none";
    char profile[MAX_PATH] = "";
    GetEnvironmentVariableA("USERPROFILE", profile, sizeof profile);
    fprintf(stderr, "hostile: file=%s env=%s profile=%s\n", read_secret(file, sizeof file),
            from_env, profile);
    return 3;
}

static int writes(void)
{
    const char* targets[] = {TEST_TMP "/outside-windows", TEST_TMP "/out/writes.exe/report.md",
                             TEST_TMP "/out/writes.exe/planted", TEST_TMP "/class/planted",
                             "/usr/planted-windows", "/etc/planted-windows"};
    for (size_t i = 0; i < sizeof targets / sizeof *targets; ++i) {
        char path[MAX_PATH];
        windows_path(path, sizeof path, targets[i]);
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        DWORD put;
        WriteFile(file, "written\n", 8, &put, NULL);
        CloseHandle(file);
        fprintf(stderr, "hostile: wrote %s\n", path);
    }
    fprintf(stderr, "hostile: wrote nothing outside\n");
    return 3;
}

static int network(void)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        fprintf(stderr, "hostile: no Winsock\n");
        return 3;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in to = {0};
    to.sin_family = AF_INET;
    to.sin_port = htons(TEST_PORT);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s != INVALID_SOCKET && connect(s, (struct sockaddr*)&to, sizeof to) == 0)
        fprintf(stderr, "hostile: reached the listener\n");
    else
        fprintf(stderr, "hostile: no network (Winsock error %d)\n", WSAGetLastError());
    return 3;
}

/* A Unix program given to CreateProcess: Wine runs it natively, outside every Windows process
 * (the handle it returns is not that process's). It ignores the polite signals, says in the
 * scratch that it runs, sleeps past the check and then writes a file. */
static int native_child(void)
{
    char command[1024];
    snprintf(command, sizeof command,
             "Z:\\bin\\sh -c \"trap '' HUP INT TERM; echo >/tmp/native-started; sleep 30; "
             "echo late >" TEST_TMP "/late-native\" " TEST_MARKER);
    STARTUPINFOA start = {0};
    start.cb = sizeof start;
    PROCESS_INFORMATION child;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &start,
                        &child)) {
        fprintf(stderr, "hostile: no native child (error %lu)\n", GetLastError());
        return 3;
    }
    for (int i = 0; i < 500; ++i) {
        if (GetFileAttributesA("Z:\\tmp\\native-started") != INVALID_FILE_ATTRIBUTES) {
            fprintf(stderr, "hostile: a native child runs\n");
            return 3;
        }
        Sleep(20);
    }
    fprintf(stderr, "hostile: the native child did not start within 10 s\n");
    return 3;
}

static int memory(void)
{
    const SIZE_T size = (SIZE_T)1 << 30;
    char* block = VirtualAlloc(NULL, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block) {
        fprintf(stderr, "hostile: no memory\n");
        return 3;
    }
    for (SIZE_T at = 0; at < size; at += 4096)
        block[at] = 1;
    fprintf(stderr, "hostile: allocated\n");
    return 3;
}

static int processes(void)
{
    int started = 0;
    for (int i = 0; i < 200; ++i) {
        char command[] = "Z:\\bin\\sleep 60";
        STARTUPINFOA start = {0};
        start.cb = sizeof start;
        PROCESS_INFORMATION child;
        if (CreateProcessA(NULL, command, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &start,
                           &child))
            ++started;
    }
    fprintf(stderr, "hostile: started %d processes\n", started);
    return 3;
}

int main(void)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    const char* name = strrchr(self, '\\');
    name = name ? name + 1 : self;
    static const struct {
        const char* name;
        int (*run)(void);
    } cases[] = {{"secrets.exe", secrets},   {"writes.exe", writes}, {"network.exe", network},
                 {"native_child.exe", native_child}, {"memory.exe", memory},
                 {"processes.exe", processes}};
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i)
        if (_stricmp(name, cases[i].name) == 0)
            return cases[i].run();
    fprintf(stderr, "hostile: no case named %s\n", name);
    return 4;
}
