// Reads fraktale.exe's resources and its running window as Windows reports them, from another
// process under the same Wine. Run by test_resources.sh, which judges what it prints.
//
//   resources_probe file EXE DIR   prints the version resource's numbers and texts, and for each
//                                  icon size the size Windows loads from the first icon group;
//                                  writes those pixels to DIR/icon-N.rgba (RGBA, top row first)
//   resources_probe window         waits for the kit's window; prints its DPI, its DPI awareness
//                                  and its client size in physical pixels
//
// Exit code 0 if everything could be read; what is missing is printed as "FAIL: ...".
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    ++failures;
}

void print_version(const char* exe)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &handle);
    if (size == 0) {
        fail("no version resource");
        return;
    }
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(exe, 0, size, data.data())) {
        fail("GetFileVersionInfoA");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), "\\", (void**)&fixed, &length) && fixed) {
        std::printf("file_version %u.%u.%u.%u\n", (unsigned)HIWORD(fixed->dwFileVersionMS),
                    (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
                    (unsigned)LOWORD(fixed->dwFileVersionLS));
        std::printf("file_type %u\n", (unsigned)fixed->dwFileType);
    } else {
        fail("no fixed version information");
    }
    // The texts, in the language the translation table names.
    WORD* translation = nullptr;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", (void**)&translation, &length) ||
        length < 4) {
        fail("no translation table");
        return;
    }
    const char* names[] = {"ProductName", "ProductVersion", "FileVersion", "FileDescription",
                           "OriginalFilename", "LegalCopyright"};
    for (const char* name : names) {
        char path[128];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation[0],
                      translation[1], name);
        char* text = nullptr;
        if (VerQueryValueA(data.data(), path, (void**)&text, &length) && text)
            std::printf("%s=%s\n", name, text);
        else
            std::printf("%s missing\n", name);
    }
}

void print_icons(const char* exe, const std::string& dir)
{
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        fail("LoadLibraryExA as data file");
        return;
    }
    std::printf("icon_groups %u\n", (unsigned)(UINT_PTR)ExtractIconA(nullptr, exe, (UINT)-1));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        // The first group, as Explorer takes it: the lowest ID.
        HICON icon = (HICON)LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, 0);
        ICONINFO info = {};
        BITMAP bitmap = {};
        if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor ||
            !GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) {
            std::printf("icon %d none\n", size);
            continue;
        }
        const int w = bitmap.bmWidth, h = bitmap.bmHeight;
        BITMAPINFO format = {};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = w;
        format.bmiHeader.biHeight = -h;  // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        std::vector<unsigned char> bgra((size_t)w * h * 4);
        HDC dc = GetDC(nullptr);
        const int rows = GetDIBits(dc, info.hbmColor, 0, h, bgra.data(), &format, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
        std::printf("icon %d %d %d\n", size, w, h);
        if (rows != h) {
            fail("GetDIBits of an icon");
            continue;
        }
        const std::string file = dir + "\\icon-" + std::to_string(size) + ".rgba";
        FILE* f = std::fopen(file.c_str(), "wb");
        for (size_t i = 0; f && i < bgra.size(); i += 4) {
            const unsigned char rgba[4] = {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
            std::fwrite(rgba, 1, 4, f);
        }
        if (!f || std::fclose(f) != 0)
            fail("cannot write the icon's pixels");
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

void print_window(void)
{
    // Aware of each monitor's DPI itself, so that the sizes it reads are physical pixels.
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    HWND hwnd = nullptr;
    for (int i = 0; i < 600 && !(hwnd && IsWindowVisible(hwnd)); ++i) {
        hwnd = FindWindowA("tkLibWClass", nullptr);
        Sleep(50);
    }
    if (!hwnd) {
        fail("no window of the class \"tkLibWClass\"");
        return;
    }
    std::printf("dpi %u\n", GetDpiForWindow(hwnd));
    std::printf("awareness %d\n",
                (int)GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(hwnd)));
    RECT client = {};
    GetClientRect(hwnd, &client);
    std::printf("client %ld %ld\n", client.right - client.left, client.bottom - client.top);
    RECT frame = {};
    GetWindowRect(hwnd, &frame);
    std::printf("frame %ld %ld\n", frame.right - frame.left, frame.bottom - frame.top);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "file" && argc == 4) {
        print_version(argv[2]);
        print_icons(argv[2], argv[3]);
    } else if (mode == "window") {
        print_window();
    } else {
        std::printf("usage: resources_probe file EXE DIR | window\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
