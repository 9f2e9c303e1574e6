// The menu bar and its command dispatch.
#include "app/menu.h"

#include "figures/figures.h"
#include "navigation/navigation.h"
#include "platform/kit.h"

// The menu bar row by row, as in the exercise's table: from the left pop-up's first item to the
// right one's last, the pop-up's title (on its first item only), the item's label, its command
// identifier and the action it selects. Windows-1252; "&" marks the mnemonic.
const menu_command menu_commands[16] = {
    {"Popup&1", "Item &1 zu Popup1", 1001, draw_figure_1},
    {nullptr, "Item &2 zu Popup1", 1002, draw_figure_2},
    {"&Fraktale ", "draw_mandel (colortyp &1), Maus-Klick-Zoom on", 1101, mandel_colortyp_1},
    {nullptr, "draw_mandel (Colortyp &2), Maus-Klick-Zoom on", 1102, mandel_colortyp_2},
    {nullptr, "draw_mandel (Colortyp &3), Maus-Klick-Zoom on", 1103, mandel_colortyp_3},
    {nullptr, "draw_mandel (Colortyp &4), Maus-Klick-Zoom on", 1104, mandel_colortyp_4},
    {nullptr, "feine Rasterung und &langsam, Maus-Klick-Zoom on", 1105, raster_fine},
    {nullptr, "mittlere Rasterung und &bunt, Maus-Klick-Zoom on", 1106, raster_medium},
    {nullptr, "grobe Rasterung und &scnell, Maus-Klick-Zoom on", 1107, raster_coarse},
    {nullptr, "&Reset (org. Weltgr\xF6sse), Maus-Klick-Zoom on", 1108, reset_world},
    {"&Beispiele", "beispiel &1, Maus-Klick-Zoom off", 1201, beispiel_1},
    {nullptr, "beispiel &2, Maus-Klick-Zoom off", 1202, beispiel_2},
    {nullptr, "beispiel &3, Maus-Klick-Zoom off", 1203, beispiel_3},
    {nullptr, "beispiel &4, Maus-Klick-Zoom off", 1204, beispiel_4},
    {"&Help", "&Info ", 1301, show_info},
    {nullptr, "&About", 1302, show_about},
};

WNDPROC prev_wnd_proc = nullptr;

void install_menu(void)
{
    HWND hwnd = kit_get_hwnd();
    HMENU bar = CreateMenu();
    const int rows = (int)(sizeof menu_commands / sizeof menu_commands[0]);
    // One pop-up from each row with a title to the next.
    for (int first = 0, end = 0; first < rows; first = end) {
        for (end = first + 1; end < rows && !menu_commands[end].popup;)
            ++end;
        HMENU menu = CreatePopupMenu();
        for (int i = first; i < end; ++i)
            AppendMenuA(menu, MF_STRING, menu_commands[i].id, menu_commands[i].label);
        if (menu)
            AppendMenuA(bar, MF_POPUP, (UINT_PTR)menu, menu_commands[first].popup);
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
