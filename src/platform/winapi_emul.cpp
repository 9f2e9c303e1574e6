// The Windows calls on a system that is not Windows: windows, their procedures, the message
// queue with its repaint rules, menus, the shell's icons and message boxes. What needs the
// screen goes to the backend (backend.h); the rest is here, with the meaning Windows gives it.
#include <iconv.h>
#include <malloc.h>

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/icon_images.h"
#include "platform/winapi.h"

// Answers the Windows calls from one process-wide state: the windows, the menus, the class icon
// and a message queue. Input and size changes arrive as posted messages; next_message hands them
// out one by one, and DispatchMessageA runs the window's procedure, with DefWindowProcA for the
// default actions. A repaint is not queued but kept as a flag on the window, which turns into
// WM_PAINT when the queue is empty. Handles are plain pointers to objects that stay allocated
// after DestroyWindow or DestroyMenu. Nothing here locks, so the calls belong on one thread.
struct emul_window {
    WNDPROC proc;
    HMENU menu;
    int client_width;
    int client_height;
    bool minimized;
    bool invalid;  // a repaint is due
    bool erase;    // and the background is to be erased first
    // Cleared by DestroyWindow while the object stays in emul.windows, so an old handle can still
    // be tested.
    bool alive;
    void* backend;
};

struct emul_menu {
    bool popup;
    std::vector<emul_menu_item> items;
};

struct emul_icon {
    const icon_image* images;  // smallest first
    int count;
};

struct emul_module {
    int unused;
};

namespace {

// The vectors hold pointers, not objects, because a handle is the object's address and must stay
// valid when a vector grows.
struct emul_state {
    std::vector<std::unique_ptr<emul_window>> windows;
    std::vector<std::unique_ptr<emul_menu>> menus;
    std::unique_ptr<emul_icon> star_icon;
    HICON class_icon = nullptr;  // one window class: the kit's
    std::deque<MSG> queue;
    emul_module module = {0};
};

emul_state emul;

// Reads through the handle, so it accepts null or a handle that emul_create_window returned,
// destroyed or not, but no arbitrary value.
bool alive(HWND hwnd)
{
    return hwnd && hwnd->alive;
}

HWND first_invalid_window()
{
    // A minimised window has no client area to paint, as on Windows: it paints at the restore.
    for (auto& w : emul.windows)
        if (w->alive && w->invalid && !w->minimized)
            return w.get();
    return nullptr;
}

// The next message: queued ones first, a repaint only once the queue is empty, as Windows does.
// Without wait it returns false when there is nothing; with wait it waits for something.
bool next_message(MSG* msg, bool wait)
{
    // Each round looks at the queue, then at the repaint flags, and only then blocks. After the
    // blocking wait it starts over rather than assume that a message has come.
    for (;;) {
        if (emul.queue.empty())
            backend_wait(false);
        if (!emul.queue.empty()) {
            *msg = emul.queue.front();
            emul.queue.pop_front();
            return true;
        }
        // The flag stays set here; BeginPaint or ValidateRect clears it. A window procedure that
        // handles WM_PAINT without either gets the same message again as soon as the queue is
        // empty.
        if (HWND hwnd = first_invalid_window()) {
            *msg = MSG{};
            msg->hwnd = hwnd;
            msg->message = WM_PAINT;
            return true;
        }
        if (!wait)
            return false;
        backend_wait(true);
    }
}

HMENU new_menu(bool popup)
{
    if (backend_menu_creation_fails())
        return nullptr;
    emul.menus.push_back(std::make_unique<emul_menu>());
    emul.menus.back()->popup = popup;
    return emul.menus.back().get();
}

// Compares addresses without reading through the handle, so null or a pointer that is no menu
// simply gives false.
bool known_menu(HMENU menu)
{
    for (auto& m : emul.menus)
        if (m.get() == menu)
            return true;
    return false;
}

// Our shell library's icon 43 is the program's own star, in every size the program ships.
std::unique_ptr<emul_icon> make_star_icon()
{
    auto icon = std::make_unique<emul_icon>();
    icon->images = program_icon_images;
    icon->count = program_icon_image_count;
    return icon;
}

bool same_file_name(const char* a, const char* b)
{
    return a && strcasecmp(a, b) == 0;
}

}  // namespace

// --- for the backends ------------------------------------------------------------------------

HWND emul_create_window(int client_width, int client_height, void* backend_window)
{
    auto w = std::make_unique<emul_window>();
    w->proc = kit_wnd_proc;
    w->menu = nullptr;
    w->client_width = client_width;
    w->client_height = client_height;
    w->minimized = false;
    w->invalid = true;  // a new window has everything to paint
    w->erase = true;
    w->alive = true;
    w->backend = backend_window;
    emul.windows.push_back(std::move(w));
    return emul.windows.back().get();
}

void* emul_backend_window(HWND hwnd)
{
    return alive(hwnd) ? hwnd->backend : nullptr;
}

void emul_client_resized(HWND hwnd, int width, int height, int kind)
{
    if (!alive(hwnd))
        return;
    // Minimising changes the flag alone: the client size keeps its last value, and a second report
    // while minimised posts nothing.
    if (kind == SIZE_MINIMIZED) {
        if (hwnd->minimized)
            return;
        hwnd->minimized = true;
        PostMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
        return;
    }
    // A restore is told even at the old size; other changes only when the size differs.
    if (!hwnd->minimized && width == hwnd->client_width && height == hwnd->client_height)
        return;
    hwnd->minimized = false;
    hwnd->client_width = width;
    hwnd->client_height = height;
    // The new size is stored before the message is served, so GetClientRect already agrees with it
    // in the WM_SIZE handler. Each half of lParam holds 16 bits: 800 x 600 becomes 600 * 65536 +
    // 800 = 39322400. No repaint is requested here.
    PostMessageA(hwnd, WM_SIZE, (WPARAM)kind, MAKELPARAM(width, height));
}

int emul_menu_count(HMENU menu)
{
    return known_menu(menu) ? (int)menu->items.size() : 0;
}

const emul_menu_item* emul_menu_item_at(HMENU menu, int index)
{
    if (!known_menu(menu) || index < 0 || index >= (int)menu->items.size())
        return nullptr;
    // Points into the menu's vector, so it is good only until the next AppendMenuA on that menu.
    return &menu->items[index];
}

const unsigned int* emul_icon_image(HICON icon, int index, int* width, int* height)
{
    if (!icon || index < 0 || index >= icon->count)
        return nullptr;
    *width = icon->images[index].width;
    *height = icon->images[index].height;
    return icon->images[index].argb;
}

const unsigned int* emul_icon_pixels(HICON icon, int* width, int* height)
{
    // ExtractIconA gives the large icon: 32 x 32 at the usual setting.
    for (int i = 0; icon && i < icon->count; ++i)
        if (icon->images[i].width == 32)
            return emul_icon_image(icon, i, width, height);
    return nullptr;
}

void emul_keep_freed_memory(void)
{
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

void emul_discard_messages(void)
{
    // Drops a queued WM_QUIT too. A due repaint survives, as it is a flag on the window and not in
    // the queue.
    emul.queue.clear();
}

bool emul_take_message(MSG* msg)
{
    return next_message(msg, false);
}

void emul_put_back_message(const MSG& msg)
{
    // Goes to the front, so a message that was taken and put back is the next one out again and
    // the order holds.
    emul.queue.push_front(msg);
}

const MSG* emul_peek_message(void)
{
    // Sees queued messages only: it neither polls the backend nor reports a due repaint, unlike
    // emul_take_message.
    return emul.queue.empty() ? nullptr : &emul.queue.front();
}

bool emul_serve_pending(void)
{
    bool served = false;
    MSG msg;
    // Also serves what the handlers post meanwhile, and ends when the queue is empty and no
    // repaint is due. If WM_QUIT comes first, nothing is dispatched and the result is false.
    while (next_message(&msg, false)) {
        if (msg.message == WM_QUIT) {
            emul.queue.push_front(msg);  // left for the loop to end on
            break;
        }
        DispatchMessageA(&msg);
        served = true;
    }
    return served;
}

std::string emul_to_utf8(const char* text)
{
    std::string out;
    if (!text)
        return out;
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == (iconv_t)-1) {
        for (const char* p = text; *p; ++p)
            out += ((unsigned char)*p < 0x80) ? *p : '?';
        return out;
    }
    size_t in_left = std::strlen(text);
    char* in = const_cast<char*>(text);
    char buffer[256];
    while (in_left > 0) {
        char* o = buffer;
        size_t out_left = sizeof buffer;
        // iconv moves in and in_left past what it has converted. E2BIG just means that the buffer
        // is full, and the loop goes on with an empty one: 200 bytes of 0xE9 need 400 bytes of
        // UTF-8, which come out as 256 and then 144.
        size_t r = iconv(cd, &in, &in_left, &o, &out_left);
        out.append(buffer, o - buffer);
        if (r == (size_t)-1 && errno == EILSEQ) {
            out += "\xEF\xBF\xBD";  // a byte with no character in the code page
            // Step over the bad byte by hand, since iconv stops in front of it and would report
            // the same byte for ever.
            ++in;
            --in_left;
        } else if (r == (size_t)-1 && errno != E2BIG) {
            break;
        }
    }
    iconv_close(cd);
    return out;
}

// Gives the Windows-1252 code of one UTF-8 character, or 0 if it has none: the bytes C3 A9 give
// 0xE9, or 233. A single byte from 0x80 up is no complete character and gives 0 as well.
int emul_char_from_utf8(const char* utf8, int length)
{
    if (length == 1 && (unsigned char)utf8[0] < 0x80)
        return (unsigned char)utf8[0];
    if (length < 2)
        return 0;
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd == (iconv_t)-1)
        return 0;
    char* in = const_cast<char*>(utf8);
    size_t in_left = (size_t)length;
    char out[4];
    char* o = out;
    size_t out_left = sizeof out;
    size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    // Input that holds two characters converts without an error but writes two bytes, so the
    // length is checked too.
    if (r == (size_t)-1 || o - out != 1)
        return 0;
    return (unsigned char)out[0];
}

// --- the Windows calls -----------------------------------------------------------------------

SHORT WINAPI GetAsyncKeyState(int vKey)
{
    return backend_key_down(vKey) ? (SHORT)0x8000 : (SHORT)0;
}

HMENU WINAPI CreateMenu(void)
{
    return new_menu(false);
}

HMENU WINAPI CreatePopupMenu(void)
{
    return new_menu(true);
}

BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem)
{
    if (!known_menu(hMenu))
        return FALSE;
    emul_menu_item item;
    item.flags = uFlags;
    item.popup = nullptr;
    item.id = 0;
    // With MF_POPUP the id argument carries the submenu's handle, which must already exist.
    // Otherwise it is a command id, cut to 16 bits: 0x12345 is stored as 0x2345.
    if (uFlags & MF_POPUP) {
        item.popup = (HMENU)uIDNewItem;
        if (!known_menu(item.popup))
            return FALSE;
    } else {
        item.id = (UINT)(uIDNewItem & 0xffff);
    }
    item.label = lpNewItem ? lpNewItem : "";
    hMenu->items.push_back(item);
    return TRUE;
}

BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu)
{
    if (!alive(hWnd) || (hMenu && !known_menu(hMenu)))
        return FALSE;
    // The backend goes first: if it cannot show the menu, the window keeps its old one and GetMenu
    // still tells the truth. A null menu passes the check above and is handed on as well.
    if (!backend_show_menu(hWnd, hMenu))
        return FALSE;
    hWnd->menu = hMenu;
    return TRUE;
}

HMENU WINAPI GetMenu(HWND hWnd)
{
    return alive(hWnd) ? hWnd->menu : nullptr;
}

int WINAPI GetMenuItemCount(HMENU hMenu)
{
    // An unknown menu gives -1 here, where emul_menu_count gives the backends 0.
    return known_menu(hMenu) ? (int)hMenu->items.size() : -1;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos)
{
    const emul_menu_item* item = emul_menu_item_at(hMenu, nPos);
    // A submenu has no command id, so it gives the same -1 as a position outside the menu.
    if (!item || item->popup)
        return (UINT)-1;
    return item->id;
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos)
{
    const emul_menu_item* item = emul_menu_item_at(hMenu, nPos);
    return item ? item->popup : nullptr;
}

int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags)
{
    const emul_menu_item* item = nullptr;
    if (flags & MF_BYPOSITION) {
        item = emul_menu_item_at(hMenu, (int)uIDItem);
    } else if (known_menu(hMenu)) {
        for (const emul_menu_item& i : hMenu->items)
            if (!i.popup && i.id == uIDItem)
                item = &i;
    }
    if (!item)
        return 0;
    const int length = (int)item->label.size();
    // Without a buffer the full length is returned, not counting the terminator.
    if (!lpString || cchMax <= 0)
        return length;
    // cchMax includes the terminator: "Open" with cchMax 4 copies 3 characters and returns 3,
    // leaving "Ope".
    const int n = length < cchMax - 1 ? length : cchMax - 1;
    std::memcpy(lpString, item->label.data(), (size_t)n);
    lpString[n] = '\0';
    return n;
}

BOOL WINAPI DestroyMenu(HMENU hMenu)
{
    return known_menu(hMenu) ? TRUE : FALSE;  // freed with the process, like the window's own
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    return lpModuleName ? nullptr : &emul.module;
}

HICON WINAPI ExtractIconA(HINSTANCE, LPCSTR pszExeFileName, UINT nIconIndex)
{
    if (!same_file_name(pszExeFileName, "Shell32.dll") || nIconIndex != 43)
        return nullptr;
    // Made at the first request; later calls return the same handle.
    if (!emul.star_icon)
        emul.star_icon = make_star_icon();
    return emul.star_icon.get();
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    if (!alive(hWnd) || nIndex != GCLP_HICON)
        return 0;
    HICON previous = emul.class_icon;
    emul.class_icon = (HICON)dwNewLong;
    backend_show_icon(hWnd, emul.class_icon);
    return (ULONG_PTR)previous;
}

ULONG_PTR WINAPI GetClassLongPtrA(HWND hWnd, int nIndex)
{
    if (!alive(hWnd) || nIndex != GCLP_HICON)
        return 0;
    return (ULONG_PTR)emul.class_icon;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    // A null procedure is refused because SendMessageA and DispatchMessageA call proc without
    // testing it. The old one is returned so that the caller can chain to it with CallWindowProcA.
    if (!alive(hWnd) || nIndex != GWLP_WNDPROC || !dwNewLong)
        return 0;
    WNDPROC previous = hWnd->proc;
    hWnd->proc = (WNDPROC)dwNewLong;
    return (LONG_PTR)previous;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    if (!alive(hWnd) || nIndex != GWLP_WNDPROC)
        return 0;
    return (LONG_PTR)hWnd->proc;
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!lpPrevWndFunc)
        return DefWindowProcA(hWnd, Msg, wParam, lParam);
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_SYSCHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
        backend_menu_message(hWnd, Msg, wParam, lParam);
        // Alt+F4 asks the window to close, as its system menu's Close does.
        if (Msg == WM_SYSKEYDOWN && wParam == VK_F4 && alive(hWnd))
            SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before the command is compared: 0xF063 counts as
        // SC_CLOSE, 0xF060. Closing then goes on as WM_CLOSE through the window's own procedure,
        // which can handle it and so keep the window open.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(hWnd, WM_CLOSE, 0, 0);
        else
            backend_system_command(hWnd, wParam & 0xFFF0);
        return 0;
    case WM_ERASEBKGND:
        backend_erase(hWnd);
        // Non-zero tells BeginPaint that the background is done, so it leaves fErase at FALSE.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Paints nothing, but BeginPaint clears the repaint flag; without that WM_PAINT would come
        // back endlessly.
        BeginPaint(hWnd, &paint);
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    }
    return 0;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!alive(hWnd))
        return 0;
    // Runs the procedure at once, ahead of everything in the queue, and returns its result.
    return hWnd->proc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // A null window is allowed: the message is queued, and DispatchMessageA later drops it.
    if (hWnd && !hWnd->alive)
        return FALSE;
    MSG msg = {};
    msg.hwnd = hWnd;
    msg.message = Msg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    emul.queue.push_back(msg);
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode)
{
    MSG msg = {};
    msg.message = WM_QUIT;
    msg.wParam = (WPARAM)nExitCode;
    // Queued behind earlier messages, so those are served first. It has no window, so
    // DestroyWindow does not remove it with the window's own messages.
    emul.queue.push_back(msg);
}

BOOL WINAPI GetMessageA(MSG* lpMsg, HWND, UINT, UINT)
{
    // The window and the filter range are ignored: the next message of the whole queue is taken,
    // waiting if need be.
    next_message(lpMsg, true);
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG*)
{
    return FALSE;  // the backends post character messages themselves
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg)
{
    if (!alive(lpMsg->hwnd))
        return 0;
    return lpMsg->hwnd->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL bErase)
{
    if (!alive(hWnd))
        return FALSE;
    // The rectangle is ignored and the whole client area becomes due. Several calls before the
    // repaint merge into one, and a call without bErase does not withdraw an earlier request to
    // erase.
    hWnd->invalid = true;
    if (bErase)
        hWnd->erase = true;
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT*)
{
    if (!alive(hWnd))
        return FALSE;
    hWnd->invalid = false;
    hWnd->erase = false;
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint)
{
    std::memset(lpPaint, 0, sizeof *lpPaint);
    if (!alive(hWnd))
        return nullptr;
    const bool erase = hWnd->erase;
    // Both flags are cleared before the erase message goes out, so an InvalidateRect made while
    // erasing or painting is kept for another repaint.
    hWnd->invalid = false;
    hWnd->erase = false;
    if (erase)
        lpPaint->fErase = SendMessageA(hWnd, WM_ERASEBKGND, 0, 0) ? FALSE : TRUE;
    lpPaint->rcPaint.right = hWnd->client_width;
    lpPaint->rcPaint.bottom = hWnd->client_height;
    // The device context is the window handle under another type, so it must not be read as an
    // emul_dc.
    return (HDC)hWnd;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*)
{
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd)
{
    if (!alive(hWnd))
        return FALSE;
    // Sends WM_PAINT directly, without waiting for the queue to empty. A minimised window keeps
    // its flag until it is restored.
    if (hWnd->invalid && !hWnd->minimized)
        SendMessageA(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, RECT* lpRect)
{
    if (!alive(hWnd))
        return FALSE;
    lpRect->left = lpRect->top = 0;
    lpRect->right = hWnd->client_width;
    lpRect->bottom = hWnd->client_height;
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    return alive(hWnd) ? TRUE : FALSE;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    if (!alive(hWnd))
        return FALSE;
    // Sent while the window still counts as alive, so the handler can go on using its handle;
    // after the next line calls such as GetClientRect refuse it.
    SendMessageA(hWnd, WM_DESTROY, 0, 0);
    hWnd->alive = false;
    backend_destroy(hWnd);
    // Messages still queued for the window die with it.
    for (auto it = emul.queue.begin(); it != emul.queue.end();)
        it = (it->hwnd == hWnd) ? emul.queue.erase(it) : it + 1;
    return TRUE;
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT)
{
    // A null caption becomes "Error" and a null text an empty string. The type flags are ignored,
    // and the answer is IDOK whatever they ask for.
    backend_message_box(hWnd, emul_to_utf8(lpText), emul_to_utf8(lpCaption ? lpCaption : "Error"));
    return IDOK;
}
