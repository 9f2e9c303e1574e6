// Inside the X11 backend: what X and FLTK show of the program's texts. The texts come in
// Windows-1252 and reach the backend in UTF-8 (emul_to_utf8); here they become what FLTK draws
// and what window managers read.
#pragma once

#include <string>

class Fl_Window;

// FLTK reads '@' as the start of a symbol and '&' as the mnemonic mark: doubled, each shows as
// itself. For a box's text, which has no mnemonic.
std::string literal_label(const std::string& utf8);
// Only '@' doubled: for menu labels, whose '&' means there what it means to Windows.
std::string literal_symbols(const std::string& utf8);
// Sets WM_NAME and WM_ICON_NAME (Latin-1) of a shown window beside FLTK's _NET_WM_NAME.
void set_legacy_name(Fl_Window* window, const std::string& utf8);
// The mnemonic of a label: the letter after a single '&', lower-case; 0 if none.
int mnemonic_of(const char* label);
