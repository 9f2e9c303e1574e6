// The submissions of a class folder: one entry per student, a program file or a folder holding
// one, each either to be checked or skipped with why, and the SHA-256 of each program so that
// identical hand-ins are checked once.
#pragma once

#include <string>
#include <vector>

struct submission {
    std::string entry;    // the class folder's entry, as a path
    std::string program;  // the program to check; empty when skipped
    std::string skipped;  // why it is not checked; empty when it is
    std::string sha256;   // of the program, lower-case hex; empty when skipped
};

// Every entry of DIR, sorted by name. False, with *error, when DIR is no readable folder.
bool class_submissions(const std::string& dir, std::vector<submission>* out, std::string* error);

// The SHA-256 of a file's bytes, lower-case hex; empty, with *error, when it cannot be read.
std::string file_sha256(const std::string& path, std::string* error);
