#include "untrusted_text.h"

namespace {

// The length of the valid UTF-8 sequence at text[at] and its code point, or 0 where none starts.
size_t utf8_length(const std::string& text, size_t at, unsigned long* code)
{
    const unsigned char c = (unsigned char)text[at];
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || at + n > text.size())
        return 0;
    *code = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t i = 1; i < n; ++i) {
        const unsigned char next = (unsigned char)text[at + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        *code = *code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and beyond Unicode are no UTF-8.
    static const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (*code < least[n] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string untrusted_text(const std::string& text, size_t limit)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned long code = 0;
        const size_t n = utf8_length(text, at, &code);
        // C0 and C1 controls and DEL: C1 too, which some terminals obey as escapes.
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        const std::string piece = n == 0          ? "?"
                                  : code == '\n' ? "\\n"
                                  : control      ? "?"
                                                 : text.substr(at, n);
        if (out.size() + piece.size() > limit)
            return out + "...";
        out += piece;
        at += n ? n : 1;
    }
    return out;
}
