/*
 * Cuts both texts into words and runs of blanks, matches equal tokens from the front and then from
 * the back, and marks in each text whatever neither match covers.
 */
#include "text_difference.h"

#include <vector>

// Words and the blanks between them, in order, so that they join back into the text.
static std::vector<std::string> word_tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        // The first character of a token tells its kind, so a new one starts wherever word and
        // blank change.
        if (tokens.empty() || (tokens.back()[0] == ' ' || tokens.back()[0] == '\n' ||
                               tokens.back()[0] == '\t') != blank)
            tokens.emplace_back();
        tokens.back() += c;
    }
    return tokens;
}

text_parts text_difference(const std::string& got, const std::string& want)
{
    const std::vector<std::string> a = word_tokens(got), b = word_tokens(want);
    size_t front = 0;
    while (front < a.size() && front < b.size() && a[front] == b[front])
        ++front;
    size_t back = 0;
    // The back match may not run into the front one, so no token counts twice: for "a b c" against
    // "a c", front is 2 and back is 1, which gives "a [[b ]]c" and "a [[]]c".
    while (back < a.size() - front && back < b.size() - front &&
           a[a.size() - 1 - back] == b[b.size() - 1 - back])
        ++back;
    auto marked = [&](const std::vector<std::string>& t, std::string* middle) {
        const size_t end = t.size() - back;
        std::string out;
        // One turn past the last token, so that marks due at the very end are still written.
        for (size_t i = 0; i <= t.size(); ++i) {
            if (i == front)
                out += "[[";
            if (i == end)
                out += "]]";
            if (i == t.size())
                break;
            if (i >= front && i < end)
                *middle += t[i];
            out += t[i];
        }
        return out;
    };
    text_parts parts;
    parts.got_marked = marked(a, &parts.got_words);
    parts.want_marked = marked(b, &parts.want_words);
    return parts;
}

