/*
 * Turns each entry of a class folder into a submission: either a program with the SHA-256 of its
 * bytes, or a reason in skipped why there is none. class_submissions sorts the entries and
 * of_entry judges each, searching a folder with programs_in; why_not_a_program is the one test for
 * files at both levels. An unsuitable entry does not fail the call, only a class folder that is
 * missing or cannot be read does.
 */
#include "class_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "run_environment.h"

namespace {

namespace fs = std::filesystem;

// FIPS 180-4, small enough to keep the checker free of a crypto library for one digest.
class sha256 {
public:
    // Takes data in pieces of whatever size and compresses each time 64 bytes are together. used
    // is below 64 again on return, so there is room for at least one byte at the next call.
    void add(const unsigned char* data, size_t size)
    {
        total += size;
        while (size > 0) {
            const size_t n = std::min(size, 64 - used);
            std::memcpy(block + used, data, n);
            used += n, data += n, size -= n;
            if (used == 64)
                compress(), used = 0;
        }
    }
    // Pads the message through add and reads out the state, so it can be called once, after the
    // last add. For a 3-byte message the 0x80 makes used 4, 52 zeros bring it to 56, and the 8
    // length bytes fill the block and compress it.
    std::string hex()
    {
        // Taken before the padding, which add counts into total as well.
        const uint64_t bits = total * 8;
        const unsigned char one = 0x80, zero = 0;
        add(&one, 1);
        // With more than 56 bytes used after the 0x80, the zeros run through the end of this block
        // and on to byte 56 of the next, so the length always has its 8 bytes.
        while (used != 56)
            add(&zero, 1);
        unsigned char length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = (unsigned char)(bits >> (56 - 8 * i));
        add(length, 8);
        std::string out;
        char digits[9];
        for (uint32_t word : h) {
            // Leading zeros are kept, so the digest is always 64 digits long.
            std::snprintf(digits, sizeof digits, "%08x", word);
            out += digits;
        }
        return out;
    }

private:
    // n must be from 1 to 31, since a shift by 32 is undefined; the calls below use 2 to 25.
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void compress()
    {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        // Big-endian whatever the machine. The casts come before the shifts, as a byte promoted to
        // int could be shifted into the sign bit.
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 |
                   (uint32_t)block[4 * i + 2] << 8 | block[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                                k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's value before that one is
            // overwritten, and e needs the old d.
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        const uint32_t add[8] = {a, b, c, d, e, f, g, hh};
        for (int i = 0; i < 8; ++i)
            h[i] += add[i];
    }

    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block[64] = {};
    size_t used = 0;
    uint64_t total = 0;
};

// What a student hands in beside the program: the sources are the usual mistake, a .cpp alone.
bool source_file(const std::string& name)
{
    static const char* const endings[] = {".cpp", ".cc", ".cxx", ".c", ".h", ".hpp", ".hh"};
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    for (const char* e : endings) {
        const size_t n = std::strlen(e);
        // A name that is nothing but an ending, such as .c, does not count as a source.
        if (lower.size() > n && lower.compare(lower.size() - n, n, e) == 0)
            return true;
    }
    return false;
}

// Why a file is no program to check, or "" when it is one.
std::string why_not_a_program(const fs::path& file)
{
    std::error_code failed;
    // Follows a link, as the program started would.
    const fs::file_status status = fs::status(file, failed);
    if (failed || !fs::exists(status))
        return "a link to nothing";
    if (fs::is_directory(status))
        return "a folder";
    if (!fs::is_regular_file(status))
        return "not a regular file";
    const std::string name = file.filename().string();
    // Asked before the execute bit, so a source file gets the more telling reason, and is refused
    // even when it is marked executable.
    if (!is_windows_program(name) && source_file(name))
        return "a source file, not a program";
    // A Windows program needs no execute bit, because it is handed to wine as an argument.
    if (!is_windows_program(name) && access(file.c_str(), X_OK) != 0)
        return "not executable (neither an executable file nor a .exe)";
    return "";
}

std::vector<fs::path> sorted_entries(const fs::path& dir, std::error_code& failed)
{
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed))
        entries.push_back(it->path());
    // The directory iterator gives no particular order; sorting by name makes the same folder give
    // the same list each time.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return entries;
}

// The programs anywhere in a student's folder, a few levels down (Debug/, x64/Release/), at most
// a handful: a build tree is not searched to its end.
void programs_in(const fs::path& dir, int depth, std::vector<fs::path>* found, std::string* error)
{
    std::error_code failed;
    const std::vector<fs::path> entries = sorted_entries(dir, failed);
    if (failed) {
        *error = "its folder " + dir.filename().string() + " cannot be read (" + failed.message() + ")";
        // Only this folder's search ends here. The caller goes on with its siblings, but of_entry
        // refuses the whole entry once an error is set.
        return;
    }
    for (const fs::path& entry : entries) {
        // Stops at nine finds; two are already enough for of_entry to refuse the folder.
        if (found->size() > 8)
            return;
        std::error_code link_error;
        // Does not follow links, so a linked folder is not entered and a link back to a parent
        // cannot make the search go round.
        if (fs::is_directory(fs::symlink_status(entry, link_error))) {
            if (depth > 0)
                programs_in(entry, depth - 1, found, error);
        } else if (why_not_a_program(entry).empty()) {
            found->push_back(entry);
        }
    }
}

submission of_entry(const fs::path& entry)
{
    submission s;
    s.entry = entry.string();
    std::error_code failed;
    // Follows a link, unlike the search below it: an entry that links to a folder is searched like
    // a folder.
    const fs::file_status status = fs::status(entry, failed);
    fs::path program = entry;
    if (!failed && fs::is_directory(status)) {
        std::vector<fs::path> found;
        std::string error;
        // Depth 3 reaches a program in a/b/c/ under the entry, but not one in a/b/c/d/.
        programs_in(entry, 3, &found, &error);
        // Comes before the count of finds, since a folder that could not be read may hold a
        // further program.
        if (!error.empty()) {
            s.skipped = "a folder that cannot be read: " + error;
            return s;
        }
        if (found.empty()) {
            s.skipped = "a folder without a program";
            return s;
        }
        if (found.size() > 1) {
            s.skipped = "a folder with more than one program:";
            for (const fs::path& p : found)
                s.skipped += " " + fs::relative(p, entry).string();
            return s;
        }
        program = found[0];
    } else {
        s.skipped = why_not_a_program(entry);
        if (!s.skipped.empty())
            return s;
    }
    std::string error;
    s.sha256 = file_sha256(program.string(), &error);
    // An empty digest can only mean a failed read: even an empty file has one of 64 digits.
    if (s.sha256.empty()) {
        s.skipped = "unreadable: " + error;
        return s;
    }
    s.program = program.string();
    return s;
}

}  // namespace

std::string file_sha256(const std::string& path, std::string* error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return "";
    }
    sha256 digest;
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        // A signal interrupted the read before any data came; it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = std::strerror(errno);
            close(fd);
            return "";
        }
        digest.add(buffer, (size_t)n);
    }
    close(fd);
    return digest.hex();
}

bool class_submissions(const std::string& dir, std::vector<submission>* out, std::string* error)
{
    std::error_code failed;
    if (!fs::is_directory(dir, failed)) {
        *error = "--class " + dir + ": no such folder";
        return false;
    }
    const std::vector<fs::path> entries = sorted_entries(dir, failed);
    if (failed) {
        *error = "--class " + dir + ": cannot read the folder (" + failed.message() + ")";
        return false;
    }
    // Skipped entries are added too, so each entry has its submission, in sorted order, after
    // whatever out already held.
    for (const fs::path& entry : entries)
        out->push_back(of_entry(entry));
    return true;
}
