// Helpers shared by the keystone tests: where the program and the fixtures
// are, and reading its answer back. Starting programs and temporary folders
// come from the test support library.
#ifndef KEYSTONE_TEST_SUPPORT_H
#define KEYSTONE_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace keystone_test {

// The lines of keystone's answer, as the common reader of solver output
// reads them.
struct Answer {
    std::vector<long long> o_lines;
    std::string s_line;  // without "s "
    bool has_v = false;
    std::string v_bits;  // the words of the last "v" line(s), joined by blanks
    int s_count = 0, v_count = 0;
    std::vector<std::string> bad_lines;  // lines of no known kind, "o" lines without a cost
};
Answer parse_answer(const std::string& out);

std::string keystone_path();
std::string fixture_path(const std::string& name);

}  // namespace keystone_test

#endif
