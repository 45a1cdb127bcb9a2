#include "support.h"

#include <sstream>

namespace keystone_test {

Answer parse_answer(const std::string& out) {
    Answer a;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("c ", 0) == 0) continue;
        if (line.rfind("o ", 0) == 0) {
            a.o_lines.push_back(std::stoll(line.substr(2)));
        } else if (line.rfind("s ", 0) == 0) {
            a.s_line = line.substr(2);
            ++a.s_count;
        } else if (line.rfind("v ", 0) == 0 || line == "v") {
            a.has_v = true;
            a.v_bits = line.size() > 2 ? line.substr(2) : "";
            ++a.v_count;
        } else {
            a.bad_lines.push_back(line);
        }
    }
    return a;
}

std::string keystone_path() { return KEYSTONE_BIN; }
std::string fixture_path(const std::string& name) { return std::string(KEYSTONE_FIXTURES) + "/" + name; }

}  // namespace keystone_test
