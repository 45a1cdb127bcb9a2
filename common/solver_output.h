// What the solvers print, read the same way by every program and test here:
//
// - QUERN's output: a "# QUERN" line, then one result line per try,
//   "TRY 0 COST BITS";
// - MaxSAT Evaluation output: "c" comments, "o COST" lines, one "s STATUS"
//   line and "v" lines holding a 0/1 string or literals.
//
// The campaign's Python reader (campaign_lib/parse.py) follows the same
// rules; tests/fixtures/quern_result_lines.tsv holds the cases both check.
#ifndef COMMON_SOLVER_OUTPUT_H
#define COMMON_SOLVER_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

// The first line of QUERN's output, without its line end.
extern const char* const quern_header;

// True when the line (without its '\n'; one '\r' at the end is allowed) is
// QUERN's header line.
bool is_quern_header(std::string_view line);

// Reads one result line "TRY 0 COST BITS" as its bytes arrive, in pieces of
// any size, and keeps no more than the caller needs: the first keep_bits
// values. The rules: three decimal integers (an optional '-', digits,
// leading zeros allowed) in the range of a signed 64-bit number, each
// followed by exactly one blank, the second one zero; then '0' and '1'
// characters to the line end, before which one '\r' may stand. QUERN writes
// a subset of this (a positive try number, "0", the cost); the rest is
// accepted because a file passed by hand may have been through an editor.
class quern_line_reader {
public:
    explicit quern_line_reader(std::size_t keep_bits = SIZE_MAX) : keep_bits_(keep_bits) {}

    // Bytes of the line, without its '\n'.
    void feed(const char* data, std::size_t size);
    // False once the line can no longer be a result line: the rest of it
    // need not be fed.
    bool still_possible() const { return ok_; }
    // At the line end: true when the bytes fed make a result line.
    bool complete() const { return ok_ && field_ == 3; }
    long long cost() const { return cost_; }
    std::uint64_t bit_count() const { return bit_count_; }
    // The first min(bit_count, keep_bits) values, as '0' and '1'.
    const std::string& bits() const { return bits_; }
    // Hands the values over without a copy (they are gone from here).
    void swap_bits(std::string& other) { bits_.swap(other); }
    // Ready for the next line.
    void reset();

private:
    void take(char ch);
    bool end_integer();

    std::size_t keep_bits_;
    bool ok_ = true;
    bool pending_cr_ = false;  // a '\r' that is fine only right before the line end
    int field_ = 0;            // 0 try, 1 zero, 2 cost, 3 bits
    bool negative_ = false;
    int digits_ = 0;
    bool out_of_range_ = false;
    unsigned long long magnitude_ = 0;
    long long cost_ = 0;
    std::uint64_t bit_count_ = 0;
    std::string bits_;
};

// Splits bytes that arrive in pieces of any size into lines: piece(data,
// size) for each run of a line's bytes (without the '\n'; a line may come
// in several runs), end() at each '\n'.
template <typename Piece, typename End>
void split_into_lines(const char* data, std::size_t size, Piece piece, End end) {
    std::size_t i = 0;
    while (i < size) {
        const void* found = std::memchr(data + i, '\n', size - i);
        const std::size_t stop = found ? std::size_t(static_cast<const char*>(found) - data) : size;
        if (stop > i) piece(data + i, stop - i);
        i = stop;
        if (found) {
            end();
            ++i;
        }
    }
}

// QUERN's whole output (a result file) as its bytes arrive: whether the
// first line is QUERN's header, and the last complete result line, of
// which at most keep_bits values are kept. Memory stays that of keep_bits
// values whatever the output holds.
class quern_output_scanner {
public:
    explicit quern_output_scanner(std::size_t keep_bits) : line_(keep_bits) {}

    void feed(const char* data, std::size_t size);
    // After the last byte: ends a last line that has no line feed.
    void finish();

    bool any_byte() const { return any_byte_; }
    bool header_ok() const { return header_ok_; }
    // A complete result line was seen; the last one's cost and values.
    bool found() const { return found_; }
    long long cost() const { return last_cost_; }
    std::uint64_t bit_count() const { return last_bit_count_; }
    const std::string& bits() const { return last_bits_; }

private:
    void end_line();

    bool any_byte_ = false;
    bool header_done_ = false;
    std::string header_;  // the first line, up to a few characters beyond "# QUERN\r"
    bool header_ok_ = false;
    bool line_started_ = false;  // the current line has a byte
    quern_line_reader line_;     // the current result line
    bool found_ = false;
    long long last_cost_ = 0;
    std::uint64_t last_bit_count_ = 0;
    std::string last_bits_;
};

// One whole line (without its '\n'): true with the cost and the values when
// it is a result line.
bool parse_quern_result_line(std::string_view line, long long* cost, std::string* bits);

// What a solver's MaxSAT Evaluation output says, line by line.
struct solver_answer {
    std::vector<long long> costs;  // every "o" line's cost, in order
    int cost_lines = 0;            // "o" lines, readable or not
    std::string status;            // the word(s) of the last "s" line, "" without one
    int status_lines = 0;
    bool has_values = false;             // a "v" line was seen
    std::vector<std::string> values;     // the words of the last block of "v" lines
    int value_lines = 0;                 // "v" lines in all
    std::size_t values_line = 0;         // line number of the last block's first "v" line
    std::string error;                   // the text of the last "c error" line, after "c "
    std::vector<std::string> bad_lines;  // lines of no known kind, and "o" lines without a cost
    std::vector<std::size_t> bad_line_numbers;
};

// The status words of the "s" line, as the MaxSAT Evaluation defines them.
bool is_known_status(const std::string& status);

// Reads MaxSAT Evaluation output one line at a time. A line's kind is its
// first character when a blank or the line end follows it: "c" comment,
// "o" cost, "s" status, "v" values. Consecutive "v" lines form one block
// (literals may run over several lines); a later block replaces an earlier
// one. One '\r' before the line end is dropped.
class solver_answer_reader {
public:
    void line(std::string_view text);
    const solver_answer& answer() const { return answer_; }
    std::size_t lines() const { return lines_; }

private:
    solver_answer answer_;
    std::size_t lines_ = 0;
    bool in_values_ = false;
};

// The whole output at once.
solver_answer read_solver_answer(std::string_view text);

// A cost after "o": blanks, an optional '-', decimal digits in the signed
// 64-bit range, blanks. False for anything else.
bool parse_cost_text(std::string_view text, long long* cost);

}  // namespace quern

#endif
