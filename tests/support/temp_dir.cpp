/*
 * Gives tests a private folder and helpers for whole files. The constructor creates the folder and
 * the destructor passes it to remove_tree. Reading a file that cannot be opened gives an empty
 * string, while a failed write throws.
 */
#include "temp_dir.h"

#include <ftw.h>
#include <stdlib.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

temp_dir::temp_dir(const std::string& prefix) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer ending
    // in a zero byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
    path_ = buffer.data();
}

temp_dir::~temp_dir() { remove_tree(path_); }

std::string temp_dir::write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    write_file(p, content);
    return p;
}

// A failed removal stops the walk, since nftw ends on a nonzero result, and is not reported.
void remove_tree(const std::string& path) {
    // Deepest entries first; FTW_PHYS removes a link, not what it points to.
    nftw(
        path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the check below also catches late write errors.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, nl - at));
        // For "a\n" this reaches the end of the text, so no empty last line is added.
        at = nl + 1;
    }
    return lines;
}

}  // namespace test_support
