// Helpers shared by the keystone tests: temporary files, running the built
// program, and reading its answer back.
#ifndef KEYSTONE_TEST_SUPPORT_H
#define KEYSTONE_TEST_SUPPORT_H

#include <string>
#include <vector>

namespace keystone_test {

// A private directory removed with everything in it at the end of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes content to a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

struct RunResult {
    int status = -1;   // exit status, or -1 when killed by a signal
    std::string out;   // standard output
};

// Runs program with args; stderr goes to /dev/null. With signal_after_ms
// > 0 the program is sent `signal_number` after that many milliseconds.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, int signal_after_ms = 0,
                      int signal_number = 0);

// The lines of keystone's answer.
struct Answer {
    std::vector<long long> o_lines;
    std::string s_line;          // without "s "
    bool has_v = false;
    std::string v_bits;          // without "v "
    int s_count = 0, v_count = 0;
    std::vector<std::string> bad_lines;  // lines of no known kind
};
Answer parse_answer(const std::string& out);

std::string keystone_path();
std::string fixture_path(const std::string& name);

}  // namespace keystone_test

#endif
