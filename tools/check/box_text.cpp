// box_text: the caption and text of the message box open over the viewer's window, as Windows
// itself reports them, for the checker to compare (a box's text is only pixels on X). Runs under
// the same Wine as the program under test.
//
// Prints the caption, a line with the single byte 0x1F, then the text, all UTF-8. Exit code 0 when
// a box was found within 5 s, 1 otherwise.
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

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);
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
