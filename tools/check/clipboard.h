// The X CLIPBOARD selection, to read back the text a message box copies with Ctrl+C (Windows
// message boxes do, Wine's too). Kept apart from the checker's main file: Xlib's macros break
// GoogleTest's headers, which the offscreen fixture brings in.
#pragma once

#include <string>

class clipboard_watch {
public:
    // Takes the CLIPBOARD on the display in DISPLAY, so that only a later copy can own it.
    clipboard_watch();
    ~clipboard_watch();
    // Waits until another client owns the CLIPBOARD and reads its text as UTF-8; false if
    // nobody took it within timeout_ms or it gave no text.
    bool read(int timeout_ms, std::string* text);

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};
