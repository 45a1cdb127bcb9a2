/*
 * Copies what read_solver_answer finds in the program's output into an Answer, and supplies the
 * program and fixture paths from KEYSTONE_BIN and KEYSTONE_FIXTURES.
 */
#include "support.h"

#include "solver_output.h"

using namespace quern;

namespace keystone_test {

Answer parse_answer(const std::string& out) {
    const solver_answer read = read_solver_answer(out);
    Answer a;
    a.o_lines = read.costs;
    a.s_line = read.status;
    a.s_count = read.status_lines;
    a.has_v = read.has_values;
    // The blank goes before a word only once v_bits has text, so "01" and "1" give "01 1".
    for (const std::string& word : read.values) a.v_bits += (a.v_bits.empty() ? "" : " ") + word;
    a.v_count = read.value_lines;
    a.bad_lines = read.bad_lines;
    return a;
}

std::string keystone_path() { return KEYSTONE_BIN; }
std::string fixture_path(const std::string& name) { return std::string(KEYSTONE_FIXTURES) + "/" + name; }

}  // namespace keystone_test
