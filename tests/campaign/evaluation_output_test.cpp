// wcnf-check reads a solver's output as its bytes arrive: where the pieces
// end (inside a line, a word, before a line's last '\r') must not change
// what it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "evaluation_output.h"

namespace {

// Everything the reading yields, as one text to compare.
std::string reading_of(const std::string& output, size_t piece) {
    // Room for 4 variables, which the sample outputs are written for.
    evaluation_output out(4);
    for (size_t at = 0; at < output.size(); at += piece)
        out.feed(output.data() + at, std::min(piece, output.size() - at));
    out.finish();
    assignment values, bare;
    // Both readings are taken, the one from v lines and the one from lines without a prefix, along
    // with the problem text of each, so a refusal must also be worded the same however the bytes
    // were cut.
    const std::string values_problem = out.values().take(&values);
    const std::string bare_problem = out.bare().take(&bare);
    std::string text = std::to_string(out.cost_lines) + "|" + std::to_string(out.has_cost) + "|" +
                       std::to_string(out.last_cost) + "|" + std::to_string(out.status_lines) + "|" + out.status + "|" +
                       std::to_string(out.has_values) + "|" + std::to_string(out.values_line) + "|" +
                       std::to_string(out.has_bad_line) + "|" + out.bad_line + "|" +
                       std::to_string(out.bad_line_number) + "|" + values_problem + "|" + bare_problem + "|";
    for (char v : values) text += char('0' + v);
    text += "|";
    for (char v : bare) text += char('0' + v);
    return text;
}

TEST(evaluation_output, same_reading_in_pieces_of_any_size) {
    // Several of these are malformed, such as the cost 0x or an s line without a status. What each
    // one yields is not asserted here, only that it does not depend on the cuts.
    const std::string outputs[] = {
        "c keystone\no 3\no 0\ns OPTIMUM FOUND\nv 1000\n",
        "o 8\r\ns SATISFIABLE \r\nv 1 2\r\nv 3 -4 0\r\n",
        "v 0100\nc better\no 8\nv 1111",
        "o 0x\nsolution found\n  \nv 1 -1 0\n",
        "1 0 -3\n\n-4 2\r\r\n",
        "v\ns\no\nc\nv 10 00\n",
        "o                                                                          7   \nv 1 0 2\n",
    };
    for (const std::string& output : outputs) {
        // A piece longer than the output makes a single feed, the reference for the cut readings.
        const std::string whole = reading_of(output, output.size() + 1);
        for (size_t piece = 1; piece <= 7; ++piece)
            EXPECT_EQ(reading_of(output, piece), whole) << "pieces of " << piece << " of:\n" << output;
    }
}

// A few readings worked out by hand.
TEST(evaluation_output, reads_the_last_block_cost_and_status) {
    evaluation_output out(4);
    const std::string text = "v 0100\nc better\no 9\no 8\r\ns  SATISFIABLE  \nv 1 -2\nv 3 0\n";
    out.feed(text.data(), text.size());
    out.finish();
    EXPECT_EQ(out.cost_lines, 2);
    EXPECT_TRUE(out.has_cost);
    // The later o line wins over the 9, and its '\r' does not spoil the number.
    EXPECT_EQ(out.last_cost, 8);
    EXPECT_EQ(out.status, "SATISFIABLE");
    EXPECT_EQ(out.values_line, 6u);
    EXPECT_FALSE(out.has_bad_line);
    assignment values;
    EXPECT_EQ(out.values().take(&values), "");
    // Indexed by variable number, with entry 0 unused: 1 is true, 2 false, 3 true. Variable 4 is
    // not named and has no entry.
    EXPECT_EQ(values, (assignment{0, 1, 0, 1}));
}

}  // namespace
