// The common reader of what solvers print: QUERN's result lines (the table
// in tests/fixtures/quern_result_lines.tsv, which the campaign's Python
// reader is tested on too) and MaxSAT Evaluation output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "solver_output.h"

using namespace quern;

namespace {

// Runs the readers of solver output over known texts and compares what they extract. Each row of
// the fixture table becomes a line_case, which goes through the one-shot parser and, if the line
// is accepted, through the incremental reader as well; both must agree with the table. The
// remaining tests pass literal text to the header check, the whole-output reader and the status
// check. In a line_case, cost and bits carry expectations only when accepted is true.
struct line_case {
    std::string line;
    bool accepted;
    long long cost;
    std::string bits;
};

std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Stepping past the escaped character keeps it from being read again: two backslashes then
        // r give one backslash and an r, not a carriage return. A lone backslash at the end of the
        // text is kept by the branch above.
        const char next = text[++i];
        out += next == 'r' ? '\r' : next == 't' ? '\t' : next == '0' ? '\0' : next;
    }
    return out;
}

std::vector<line_case> line_cases() {
    std::ifstream in(std::string(FIXTURES_DIR) + "/quern_result_lines.tsv");
    std::vector<line_case> cases;
    std::string row;
    while (std::getline(in, row)) {
        // The expected result comes first in a row, so a tested line that itself starts with # is
        // not taken for a table comment.
        if (row.empty() || row[0] == '#') continue;
        const size_t tab = row.find('\t');
        const std::string expected = row.substr(0, tab);
        line_case c{unescaped(row.substr(tab + 1)), expected != "-", 0, ""};
        if (c.accepted) {
            const size_t blank = expected.find(' ');
            c.cost = std::stoll(expected.substr(0, blank));
            c.bits = expected.substr(blank + 1);
        }
        cases.push_back(c);
    }
    return cases;
}

TEST(quern_result_line, table_of_lines) {
    const std::vector<line_case> cases = line_cases();
    // An unopenable table yields no cases, and the loop below would then pass without checking
    // anything.
    ASSERT_GE(cases.size(), 30u);
    for (const line_case& c : cases) {
        long long cost = 0;
        std::string bits;
        EXPECT_EQ(parse_quern_result_line(c.line, &cost, &bits), c.accepted) << "'" << c.line << "'";
        if (!c.accepted) continue;
        EXPECT_EQ(cost, c.cost) << c.line;
        EXPECT_EQ(bits, c.bits) << c.line;
        // Fed in pieces of every size, with few values kept: the same line.
        for (size_t piece = 1; piece <= 4; ++piece) {
            // The limit shortens only the stored values, not the count: for bits 0110, bit_count()
            // must be 4 while bits() is 01.
            quern_line_reader reader(2);
            for (size_t at = 0; at < c.line.size(); at += piece)
                reader.feed(c.line.data() + at, std::min(piece, c.line.size() - at));
            ASSERT_TRUE(reader.complete()) << c.line;
            EXPECT_EQ(reader.cost(), c.cost);
            EXPECT_EQ(reader.bit_count(), c.bits.size());
            EXPECT_EQ(reader.bits(), c.bits.substr(0, 2));
        }
    }
}

TEST(quern_result_line, header) {
    EXPECT_TRUE(is_quern_header("# QUERN"));
    EXPECT_TRUE(is_quern_header("# QUERN\r"));
    for (const char* other : {"# QUERN\r\r", "# QUERNS", "#QUERN", "", " # QUERN"})
        EXPECT_FALSE(is_quern_header(other)) << other;
}

TEST(solver_answer, keystone_style_output) {
    solver_answer a = read_solver_answer("c keystone\no 12\no 7\ns OPTIMUM FOUND\nv 0110\n");
    EXPECT_EQ(a.costs, (std::vector<long long>{12, 7}));
    EXPECT_EQ(a.status, "OPTIMUM FOUND");
    EXPECT_EQ(a.status_lines, 1);
    ASSERT_TRUE(a.has_values);
    EXPECT_EQ(a.values, std::vector<std::string>{"0110"});
    // Lines are counted from 1, and the v line is the fifth.
    EXPECT_EQ(a.values_line, 5u);
    EXPECT_TRUE(a.bad_lines.empty());
}

TEST(solver_answer, line_kinds_and_blocks) {
    // Adjacent v lines join into one list, but a v line after another kind of line starts the list
    // afresh. The 20-digit cost exceeds the range of long long, so its line belongs in bad_lines;
    // an empty line does not.
    struct {
        const char* name;
        const char* text;
        std::vector<long long> costs;
        const char* status;
        std::vector<std::string> values;
        std::vector<std::string> bad;
    } cases[] = {
        {"literals over lines", "v 1 -2\nv 3 0\n", {}, "", {"1", "-2", "3", "0"}, {}},
        {"a later block replaces", "v 11\nc between\nv 00\n", {}, "", {"00"}, {}},
        {"empty v line", "s OPTIMUM FOUND\nv\n", {}, "OPTIMUM FOUND", {}, {}},
        {"carriage returns", "o 5\r\ns SATISFIABLE\r\nv 1\r\n", {5}, "SATISFIABLE", {"1"}, {}},
        {"tabs and blanks", "o\t-3 \ns  UNKNOWN  \n", {-3}, "UNKNOWN", {}, {}},
        {"no final line feed", "o 4", {4}, "", {}, {}},
        {"unreadable cost", "o 12x\no 99999999999999999999\no\n", {}, "", {}, {"o 12x", "o 99999999999999999999", "o"}},
        {"lines of no kind", "solution 1\nov 3\n12\n\n", {}, "", {}, {"solution 1", "ov 3", "12"}},
    };
    for (const auto& c : cases) {
        solver_answer a = read_solver_answer(c.text);
        EXPECT_EQ(a.costs, c.costs) << c.name;
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_EQ(a.values, c.values) << c.name;
        EXPECT_EQ(a.bad_lines, c.bad) << c.name;
    }
}

TEST(solver_answer, error_lines_and_statuses) {
    solver_answer a = read_solver_answer("c fine\nc error: line 3: expected a literal\nc Error again\nc bye\n");
    // The last error comment wins, with its capital kept, and the later ordinary comment does not
    // clear it.
    EXPECT_EQ(a.error, "Error again");
    EXPECT_FALSE(a.has_values);
    for (const char* s : {"OPTIMUM FOUND", "SATISFIABLE", "UNSATISFIABLE", "UNKNOWN"}) EXPECT_TRUE(is_known_status(s));
    for (const char* s : {"OPTIMUM", "optimum found", "", "SAT"}) EXPECT_FALSE(is_known_status(s));
}

}  // namespace
