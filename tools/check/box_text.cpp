// box_text: what Windows itself knows of the viewer's window, for the checker (on X a box's text
// is only pixels), and what Windows does to it. Runs under the same Wine as the program under
// test.
//
//   box_text                    the caption of the message box open over the window, a line with
//                               the single byte 0x1F, then its text
//   box_text window minimise    minimises the window (restore: restores it) and waits until it is
//   box_text inside             read inside the viewer's process by window_reader.dll (beside
//                               box_text.exe): "icon" TAB "same" when the class icon is icon 43
//                               of Shell32.dll (or what else); then the menu bar, one line per
//                               pop-up title ("bar" TAB label), each followed by its items ("item"
//                               TAB label), as Windows-1252 bytes with their "&"
//
// Output in UTF-8 but for the menu labels. Exit code 0 on success, 1 when there was no such window
// or box within 5 s.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct search {
    HWND owner;
    HWND box;
    std::wstring text;
};

std::string utf8(const std::wstring& w)
{
    if (w.empty())
        return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring text_of(HWND hwnd)
{
    wchar_t buffer[4096] = {};
    GetWindowTextW(hwnd, buffer, 4096);
    return buffer;
}

// A message box is a dialog of class #32770 owned by the window it was opened over.
BOOL CALLBACK find_box(HWND hwnd, LPARAM lparam)
{
    search* s = (search*)lparam;
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == s->owner &&
        std::string(name) == "#32770") {
        s->box = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The box's message is its longest static control (an icon is a static too).
BOOL CALLBACK longest_static(HWND hwnd, LPARAM lparam)
{
    search* s = (search*)lparam;
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (lstrcmpiA(name, "Static") == 0) {
        const std::wstring t = text_of(hwnd);
        if (t.size() > s->text.size())
            s->text = t;
    }
    return TRUE;
}

}  // namespace

HWND find_viewer()
{
    for (int tries = 0; tries < 100; ++tries) {
        if (HWND w = FindWindowW(nullptr, L"Velkor-Musterl\u00F6sung (Fraktale)"))
            return w;
        Sleep(50);
    }
    std::fprintf(stderr, "box_text: no window titled Velkor-Musterl\xC3\xB6sung (Fraktale)\n");
    return nullptr;
}

int show_window(const std::string& how)
{
    HWND viewer = find_viewer();
    if (!viewer)
        return 1;
    const bool minimise = how == "minimise";
    ShowWindow(viewer, minimise ? SW_MINIMIZE : SW_RESTORE);
    for (int tries = 0; tries < 100 && (IsIconic(viewer) != 0) != minimise; ++tries)
        Sleep(50);
    if ((IsIconic(viewer) != 0) != minimise) {
        std::fprintf(stderr, "box_text: the window did not %s\n", how.c_str());
        return 1;
    }
    return 0;
}

// A menu and a window class belong to the process that made them: the hook runs
// window_reader.dll's reader in the viewer's thread, at the next message it takes.
int print_inside()
{
    HWND viewer = find_viewer();
    if (!viewer)
        return 1;
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dll = exe;
    dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "window_reader.dll";
    HMODULE module = LoadLibraryA(dll.c_str());
    HOOKPROC hook = module ? (HOOKPROC)(void*)GetProcAddress(module, "reader_hook") : nullptr;
    if (!hook) {
        std::fprintf(stderr, "box_text: cannot load %s\n", dll.c_str());
        return 1;
    }
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "box_text_inside.txt";
    DeleteFileA(path.c_str());
    HHOOK h = SetWindowsHookExA(WH_GETMESSAGE, hook, module, GetWindowThreadProcessId(viewer, nullptr));
    if (!h) {
        std::fprintf(stderr, "box_text: the hook on the viewer's thread was refused\n");
        return 1;
    }
    std::string out;
    bool found = false;
    for (int tries = 0; tries < 100 && !found; ++tries) {
        PostMessageA(viewer, WM_NULL, 0, 0);
        Sleep(50);
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                out.append(buffer, n);
            std::fclose(f);
            found = true;
        }
    }
    UnhookWindowsHookEx(h);
    DeleteFileA(path.c_str());
    if (!found) {
        std::fprintf(stderr, "box_text: the viewer's process did not answer within 5 s\n");
        return 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 2 && std::string(argv[1]) == "inside")
        return print_inside();
    if (argc == 3 && std::string(argv[1]) == "window" &&
        (std::string(argv[2]) == "minimise" || std::string(argv[2]) == "restore"))
        return show_window(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: box_text [inside | window minimise|restore]\n");
        return 2;
    }
    search s = {nullptr, nullptr, L""};
    for (int tries = 0; tries < 100 && !s.box; ++tries) {
        s.owner = FindWindowW(nullptr, L"Velkor-Musterl\u00F6sung (Fraktale)");
        if (s.owner)
            EnumWindows(find_box, (LPARAM)&s);
        if (!s.box)
            Sleep(50);
    }
    if (!s.box) {
        std::fprintf(stderr, "box_text: no message box over the viewer's window\n");
        return 1;
    }
    EnumChildWindows(s.box, longest_static, (LPARAM)&s);
    const std::string out = utf8(text_of(s.box)) + "\n\x1f\n" + utf8(s.text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
