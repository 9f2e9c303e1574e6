// The X CLIPBOARD selection, to read back the text a message box copies with Ctrl+C (Windows
// message boxes do, Wine's too). Xlib stays in the source file: its macros (None, Bool, Status)
// break the headers of the code around it.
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
