// window_reader.dll: loaded by Windows into the viewer's own process through a message hook that
// box_text sets on the viewer's thread, because a menu and a window class belong to the process
// that made them (so they do under Wine: GetMenu from another process finds no items, and the
// class icon cannot be asked for). There it lists the menu bar, tells whether the class icon is
// icon 43 of Shell32.dll, and leaves that in a file of the prefix's temporary folder for box_text
// to print.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool listed = false;

std::string label(HMENU menu, int position)
{
    char text[512] = {};
    GetMenuStringA(menu, (UINT)position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// An icon's colour and mask pixels, 32 bits each, with its size; empty for no icon.
std::vector<unsigned> icon_pixels(HICON icon, int* width, int* height)
{
    std::vector<unsigned> pixels;
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return pixels;
    HDC dc = GetDC(nullptr);
    for (HBITMAP bitmap : {info.hbmColor, info.hbmMask}) {
        BITMAP bm = {};
        if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm))
            continue;
        if (bitmap == info.hbmColor)
            *width = bm.bmWidth, *height = bm.bmHeight;
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = bm.bmWidth;
        bi.bmiHeader.biHeight = -bm.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        std::vector<unsigned> part((size_t)bm.bmWidth * bm.bmHeight);
        if (GetDIBits(dc, bitmap, 0, (UINT)bm.bmHeight, part.data(), &bi, DIB_RGB_COLORS))
            pixels.insert(pixels.end(), part.begin(), part.end());
    }
    ReleaseDC(nullptr, dc);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return pixels;
}

std::string icon_line(HWND viewer)
{
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::vector<unsigned> shown =
        icon_pixels((HICON)GetClassLongPtrA(viewer, GCLP_HICON), &w1, &h1);
    const std::vector<unsigned> wanted =
        icon_pixels(ExtractIconA(GetModuleHandleA(nullptr), "Shell32.dll", 43), &w2, &h2);
    if (wanted.empty())
        return "icon\tunknown: Shell32.dll gives no icon 43 here\n";
    if (shown.empty())
        return "icon\tthe window class has no icon\n";
    if (w1 != w2 || h1 != h2 || shown != wanted)
        return "icon\tthe window class's icon is not icon 43 of Shell32.dll\n";
    return "icon\tsame\n";
}

void list_inside(HWND viewer)
{
    std::string out = icon_line(viewer);
    HMENU bar = GetMenu(viewer);
    for (int i = 0, n = bar ? GetMenuItemCount(bar) : 0; i < n; ++i) {
        out += "bar\t" + label(bar, i) + "\n";
        if (HMENU popup = GetSubMenu(bar, i))
            for (int j = 0, m = GetMenuItemCount(popup); j < m; ++j)
                out += "item\t" + label(popup, j) + "\n";
    }
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "box_text_inside.txt";
    const std::string part = path + ".part";
    if (FILE* f = std::fopen(part.c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
        MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK reader_hook(int code, WPARAM wparam, LPARAM lparam)
{
    if (code >= 0 && !listed) {
        const MSG* m = (const MSG*)lparam;
        HWND top = m && m->hwnd ? GetAncestor(m->hwnd, GA_ROOT) : nullptr;
        if (top && GetMenu(top)) {
            listed = true;
            list_inside(top);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}
