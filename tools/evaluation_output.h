// MaxSAT Evaluation output ("c", "o COST", "s STATUS" and "v" lines) as
// wcnf-check reads it, from bytes that arrive in pieces, in memory bounded
// by the instance whatever the output holds: the assignment of the last
// block of "v" lines (one value per variable), the last cost, the status,
// and the first line of no known kind; a line is never held whole.
//
// A line's kind is its first character when a blank or the line end
// follows it; one '\r' before the line end is dropped. Consecutive "v"
// lines form one block (literals may run over several lines); a later
// block replaces an earlier one. The lines of no known kind are also read
// as a bare assignment, for output that is nothing else.
#ifndef TOOLS_EVALUATION_OUTPUT_H
#define TOOLS_EVALUATION_OUTPUT_H

#include <cstddef>
#include <string>

#include "assignment_words.h"

class evaluation_output {
public:
    explicit evaluation_output(int num_vars) : values_(num_vars), bare_(num_vars) {}

    void feed(const char* data, std::size_t size);
    // After the last byte: ends a last line that has no line feed.
    void finish();

    int cost_lines = 0;           // "o" lines, readable or not
    bool has_cost = false;        // the last readable "o" line's cost:
    long long last_cost = 0;      //   ... this one
    int status_lines = 0;         // "s" lines
    std::string status;           // the words of the last one (at most a few dozen characters)
    bool has_values = false;      // a "v" line was seen
    std::size_t values_line = 0;  // line number of the last block's first "v" line
    bool has_bad_line = false;    // a line of no known kind, or an "o" line without a cost:
    std::string bad_line;         //   ... the first one's first 40 characters
    std::size_t bad_line_number = 0;

    bool evaluation_format() const { return cost_lines > 0 || status_lines > 0 || has_values; }
    // The last block's assignment, or the bare one.
    assignment_words& values() { return values_; }
    assignment_words& bare() { return bare_; }

private:
    void take(char ch);
    void classify(bool marked);
    void note_bad_line();
    void end_line();

    assignment_words values_;
    assignment_words bare_;

    std::size_t lines_ = 0;
    bool line_started_ = false;
    bool pending_cr_ = false;  // a '\r' that is dropped if the line ends next
    std::size_t length_ = 0;   // bytes of the line so far
    char first_ = 0;
    char kind_ = 0;  // 'c', 'o', 's', 'v', or 0 for no known kind
    bool all_blank_ = true;
    std::string head_;  // the line's first 40 bytes
    bool in_values_ = false;
    // The rest of an "o" or "s" line after the blank: its leading blanks
    // dropped, a few dozen bytes kept, and whether anything but blanks
    // came beyond them.
    std::string rest_;
    bool rest_overflow_ = false;
};

#endif
