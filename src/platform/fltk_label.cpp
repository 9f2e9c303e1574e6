// The X11 backend's texts: labels as FLTK draws them, titles as X keeps them.
#include "platform/fltk_label.h"

#include <FL/Fl_Window.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <cstring>

namespace {

std::string doubled(const std::string& utf8, const char* marks)
{
    std::string out;
    for (char c : utf8) {
        if (std::strchr(marks, c))
            out += c;
        out += c;
    }
    return out;
}

}  // namespace

std::string literal_label(const std::string& utf8)
{
    return doubled(utf8, "&@");
}

std::string literal_symbols(const std::string& utf8)
{
    return doubled(utf8, "@");
}

// WM_NAME and WM_ICON_NAME are of type STRING, Latin-1, for the tools and window managers that
// read no _NET_WM_NAME; FLTK fills them with the UTF-8 bytes. A character beyond Latin-1 (the
// Windows-1252 extras such as the euro sign) shows as '?', as fl_utf8toa gives it.
void set_legacy_name(Fl_Window* window, const std::string& utf8)
{
    if (!window || !window->shown())
        return;
    // Latin-1 is never longer than the UTF-8 it comes from.
    std::string latin1(utf8.size() + 1, '\0');
    latin1.resize(fl_utf8toa(utf8.data(), (unsigned)utf8.size(), &latin1[0], (unsigned)latin1.size()));
    const Window xid = fl_xid(window);
    for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME})
        XChangeProperty(fl_display, xid, property, XA_STRING, 8, PropModeReplace,
                        (const unsigned char*)latin1.data(), (int)latin1.size());
}

int mnemonic_of(const char* label)
{
    for (const char* p = label; p && *p; ++p) {
        if (*p != '&')
            continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        const unsigned char c = (unsigned char)p[1];
        return c < 0x80 ? std::tolower(c) : 0;
    }
    return 0;
}
