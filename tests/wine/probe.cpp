// Looks at the running fraktale.exe from another Windows process under the same Wine: its window
// and class as Windows reports them, and the message boxes it owns. Run by test_wine.sh.
//
//   wine_probe window       checks the kit's window; prints "client_area X Y W H" (screen pixels of
//                           the client area) and "close X Y" (a point on the close box)
//   wine_probe box info     waits for the Info box (or "box about"), checks caption, text, owner
//   wine_probe gone         waits until no box is open and the window takes input again
//   wine_probe resize W H   makes the client area W x H with SetWindowPos; prints "client_size W H"
//
// Exit code 0 when every check holds; each failed check is printed as "FAIL: ...".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok)
        ++failures;
}

// The kit's window, waited for up to timeout_ms: other windows of the class do not exist.
HWND find_kit_window(DWORD timeout_ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND hwnd = FindWindowA("tkLibWClass", nullptr);
        if (hwnd && IsWindowVisible(hwnd))
            return hwnd;
        if (GetTickCount() - start > timeout_ms)
            return nullptr;
        Sleep(50);
    }
}

struct box_search {
    HWND owner;
    HWND box;
};

BOOL CALLBACK find_box_of(HWND hwnd, LPARAM lparam)
{
    box_search* search = (box_search*)lparam;
    char name[64];
    if (GetClassNameA(hwnd, name, sizeof name) && std::strcmp(name, "#32770") == 0 &&
        GetWindow(hwnd, GW_OWNER) == search->owner && IsWindowVisible(hwnd)) {
        search->box = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND find_box(HWND owner)
{
    box_search search = {owner, nullptr};
    EnumWindows(find_box_of, (LPARAM)&search);
    return search.box;
}

// The longest text among the box's static controls: its message (the icon is a static too).
BOOL CALLBACK longest_static(HWND hwnd, LPARAM lparam)
{
    std::string* text = (std::string*)lparam;
    char name[64];
    if (GetClassNameA(hwnd, name, sizeof name) && _stricmp(name, "Static") == 0) {
        char buffer[1024] = {};
        GetWindowTextA(hwnd, buffer, sizeof buffer);
        if (std::strlen(buffer) > text->size())
            *text = buffer;
    }
    return TRUE;
}

// Our own window procedure never sees these: SendMessage runs the target's, so hit-testing
// asks the kit's window itself where its close box is.
bool find_close_box(HWND hwnd, POINT* point)
{
    RECT frame, client;
    GetWindowRect(hwnd, &frame);
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    for (LONG y = frame.top; y < origin.y; ++y) {
        for (LONG x = frame.right - 1; x > frame.right - 120 && x > frame.left; --x) {
            const LRESULT hit = SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                // The middle of the close box's run on this row and a few below.
                LONG left = x;
                while (left > frame.left &&
                       SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(left - 1, y)) == HTCLOSE)
                    --left;
                point->x = (left + x) / 2;
                point->y = y + 4;
                return true;
            }
        }
    }
    return false;
}

int probe_window(void)
{
    HWND hwnd = find_kit_window(15000);
    check(hwnd != nullptr, "a visible window of the class \"tkLibWClass\" exists");
    if (!hwnd)
        return 1;
    // The window is shown before start-up attaches the menu bar: give start-up its moment.
    const DWORD start = GetTickCount();
    while (!GetMenu(hwnd) && GetTickCount() - start < 10000)
        Sleep(50);
    Sleep(200);

    const DWORD class_style = (DWORD)GetClassLongA(hwnd, GCL_STYLE);
    check(!(class_style & CS_DBLCLKS), "the class has no CS_DBLCLKS: a double click is two downs");

    char title[256] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    check(std::strcmp(title, "Velkor-Musterl\xF6sung (Fraktale)") == 0,
          "the title is the Windows-1252 text");

    RECT frame;
    GetWindowRect(hwnd, &frame);
    std::printf("window %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top);
    check(frame.left == 200 && frame.top == 200, "the window's top-left corner is at (200, 200)");

    // Created with a 300 x 300 client area; the menu bar attached afterwards takes its height
    // out of the client area and leaves the frame as it was.
    RECT expected = {0, 0, 300, 300};
    const DWORD style = (DWORD)GetWindowLongA(hwnd, GWL_STYLE);
    AdjustWindowRect(&expected, style, FALSE);
    check(frame.right - frame.left == expected.right - expected.left &&
              frame.bottom - frame.top == expected.bottom - expected.top,
          "the frame is the one of a 300 x 300 client area without a menu bar");
    check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) && (style & WS_THICKFRAME),
          "an overlapped window: caption, system menu, sizing border");

    RECT client;
    GetClientRect(hwnd, &client);
    const int menu_height = GetSystemMetrics(SM_CYMENU);
    std::printf("client size %ld x %ld, menu bar %d\n", client.right, client.bottom, menu_height);
    check(client.right == 300, "the client area is 300 pixels wide");
    check(client.bottom < 300 && client.bottom >= 300 - 2 * menu_height - 2,
          "the menu bar takes its height out of the 300 pixels of the client area");
    check(GetMenu(hwnd) != nullptr, "the window has a menu bar");

    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    std::printf("client_area %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);

    POINT close;
    const bool have_close = find_close_box(hwnd, &close);
    check(have_close, "the frame has a close box");
    if (have_close)
        std::printf("close %ld %ld\n", close.x, close.y);
    return failures ? 1 : 0;
}

int probe_box(const char* which)
{
    const bool info = std::strcmp(which, "info") == 0;
    HWND owner = find_kit_window(5000);
    check(owner != nullptr, "the kit's window exists");
    if (!owner)
        return 1;
    HWND box = nullptr;
    const DWORD start = GetTickCount();
    while (!(box = find_box(owner)) && GetTickCount() - start < 10000)
        Sleep(50);
    check(box != nullptr, "a message box owned by the kit's window is open");
    if (!box)
        return 1;

    char caption[256] = {};
    GetWindowTextA(box, caption, sizeof caption);
    check(std::strcmp(caption, info ? "Erkl\xE4rungen" : "About") == 0, "the box's caption");
    std::string text;
    EnumChildWindows(box, longest_static, (LPARAM)&text);
    const char* expected_text =
        info ? "1. Mit einem linken Mausklick kann in das Farktal hinein-gezoomt werden.\n"
               "2. Mit einem rechten Mausklick kann in das Farktal hinein-gezoomt werden.\n"
               "3. Auc k\xF6nnen die Taste '1' oder Alt+1 zum Zeichnen verwendet werden\n"
             : "";
    // Windows may hand the text back with CR LF line ends.
    std::string plain;
    for (char c : text)
        if (c != '\r')
            plain += c;
    check(plain == expected_text, "the box's text");
    check(!IsWindowEnabled(owner), "the kit's window takes no input while the box is open");
    return failures ? 1 : 0;
}

int probe_gone(void)
{
    HWND owner = find_kit_window(5000);
    check(owner != nullptr, "the kit's window exists");
    if (!owner)
        return 1;
    const DWORD start = GetTickCount();
    while ((find_box(owner) || !IsWindowEnabled(owner)) && GetTickCount() - start < 10000)
        Sleep(50);
    check(find_box(owner) == nullptr, "no message box is open any more");
    check(IsWindowEnabled(owner) != FALSE, "the kit's window takes input again");
    return failures ? 1 : 0;
}

// Makes the client area width x height, as a user dragging the frame would; the repaint
// that follows runs in the program, after this returns.
int probe_resize(int width, int height)
{
    HWND hwnd = find_kit_window(5000);
    check(hwnd != nullptr, "the kit's window exists");
    if (!hwnd)
        return 1;
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, (DWORD)GetWindowLongA(hwnd, GWL_STYLE), GetMenu(hwnd) != nullptr);
    check(SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE,
          "SetWindowPos resizes the window");
    RECT client;
    GetClientRect(hwnd, &client);
    std::printf("client_size %ld %ld\n", client.right, client.bottom);
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "window") == 0)
        return probe_window();
    if (argc >= 3 && std::strcmp(argv[1], "box") == 0)
        return probe_box(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "gone") == 0)
        return probe_gone();
    if (argc >= 4 && std::strcmp(argv[1], "resize") == 0)
        return probe_resize(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: wine_probe window | box info|about | gone | resize W H\n");
    return 2;
}
