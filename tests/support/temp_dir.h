// Temporary folders and small file helpers for tests.
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <string>
#include <vector>

namespace test_support {

// A fresh private folder under $TMPDIR (or /tmp), removed with everything
// in it at the end of its scope, without a shell.
class temp_dir {
public:
    explicit temp_dir(const std::string& prefix = "test");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes content to name inside the folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Removes path and everything under it, symbolic links as links.
void remove_tree(const std::string& path);

std::string read_file(const std::string& path);
// Writes text to path, replacing it; throws when that fails.
void write_file(const std::string& path, const std::string& text);
// The lines of text, without their line feeds; a last line without one
// counts too.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace test_support

#endif
