// The menu bar and its command dispatch.
#include "app/menu.h"

#include "figures/figures.h"
#include "navigation/navigation.h"
#include "platform/kit.h"

const menu_command menu_commands[16] = {
    {1001, draw_figure_1},     {1002, draw_figure_2},
    {1101, mandel_colortyp_1}, {1102, mandel_colortyp_2},
    {1103, mandel_colortyp_3}, {1104, mandel_colortyp_4},
    {1105, raster_fine},       {1106, raster_medium},
    {1107, raster_coarse},     {1108, reset_world},
    {1201, beispiel_1},        {1202, beispiel_2},
    {1203, beispiel_3},        {1204, beispiel_4},
    {1301, show_info},         {1302, show_about},
};

WNDPROC prev_wnd_proc = nullptr;

struct menu_popup {
    const char* title;
    int first;  // index into menu_commands and item_labels
    int count;
};

// Windows-1252 labels; "&" marks the mnemonic.
static const menu_popup popups[4] = {
    {"Popup&1", 0, 2},
    {"&Fraktale ", 2, 8},
    {"&Beispiele", 10, 4},
    {"&Help", 14, 2},
};

static const char* const item_labels[16] = {
    "Item &1 zu Popup1",
    "Item &2 zu Popup1",
    "draw_mandel (colortyp &1), Maus-Klick-Zoom on",
    "draw_mandel (Colortyp &2), Maus-Klick-Zoom on",
    "draw_mandel (Colortyp &3), Maus-Klick-Zoom on",
    "draw_mandel (Colortyp &4), Maus-Klick-Zoom on",
    "feine Rasterung und &langsam, Maus-Klick-Zoom on",
    "mittlere Rasterung und &bunt, Maus-Klick-Zoom on",
    "grobe Rasterung und &scnell, Maus-Klick-Zoom on",
    "&Reset (org. Weltgr\xF6sse), Maus-Klick-Zoom on",
    "beispiel &1, Maus-Klick-Zoom off",
    "beispiel &2, Maus-Klick-Zoom off",
    "beispiel &3, Maus-Klick-Zoom off",
    "beispiel &4, Maus-Klick-Zoom off",
    "&Info ",
    "&About",
};

void install_menu(void)
{
    HWND hwnd = kit_get_hwnd();
    HMENU bar = CreateMenu();
    for (const menu_popup& popup : popups) {
        HMENU menu = CreatePopupMenu();
        for (int i = popup.first; i < popup.first + popup.count; ++i)
            AppendMenuA(menu, MF_STRING, menu_commands[i].id, item_labels[i]);
        if (menu)
            AppendMenuA(bar, MF_POPUP, (UINT_PTR)menu, popup.title);
    }
    SetMenu(hwnd, bar);

    HICON icon = ExtractIconA(GetModuleHandleA(nullptr), "Shell32.dll", 43);
    // Pointer-sized forms: the 32-bit ones would truncate the handle and the procedure on 64-bit.
    SetClassLongPtrA(hwnd, GCLP_HICON, (LONG_PTR)icon);
    prev_wnd_proc = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)menu_wnd_proc);
}

LRESULT CALLBACK menu_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COMMAND && lparam == 0) {
        const WORD id = LOWORD(wparam);
        for (const menu_command& command : menu_commands) {
            if (command.id == id) {
                view_state.current_action = command.selects;
                InvalidateRect(hwnd, nullptr, TRUE);
                UpdateWindow(hwnd);
                break;
            }
        }
    }
    return CallWindowProcA(prev_wnd_proc, hwnd, message, wparam, lparam);
}

void show_info(void)
{
    view_state.current_action = nullptr;
    MessageBoxA(kit_get_hwnd(),
                "1. Mit einem linken Mausklick kann in das Farktal hinein-gezoomt werden.\n"
                "2. Mit einem rechten Mausklick kann in das Farktal hinein-gezoomt werden.\n"
                "3. Auc k\xF6nnen die Taste '1' oder Alt+1 zum Zeichnen verwendet werden\n",
                "Erkl\xE4rungen", MB_OK);
}

void show_about(void)
{
    view_state.current_action = nullptr;
    MessageBoxA(kit_get_hwnd(), "", "About", MB_OK);
}
