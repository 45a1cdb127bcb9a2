/*
 * Parses solver output in two text forms: QUERN, a header line followed by result lines, and the
 * form whose lines open with c, o, s or v. For QUERN, quern_output_scanner splits chunks into
 * lines, checks the first as the header and passes later ones to a quern_line_reader, keeping the
 * last complete result. Its state carries over between chunks, so finish() must follow the last
 * feed() to close a line that has no line feed. For the other form, read_solver_answer cuts a
 * whole text into lines and solver_answer_reader gathers them into one answer.
 */
#include "solver_output.h"

#include <algorithm>
#include <climits>

namespace quern {

const char* const quern_header = "# QUERN";

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

bool is_quern_header(std::string_view line) { return without_cr(line) == quern_header; }

// Consumes one result line in pieces: three integers each ended by a single blank, then a run of
// 0s and 1s. "7 0 -12 0110" gives cost -12 and four bits. Once ok_ is false the remaining bytes
// are ignored until reset().
void quern_line_reader::feed(const char* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && ok_) {
        // After a '\r' every byte has to go through take(), which refuses it; otherwise "01\r01"
        // would pass as one run.
        if (field_ == 3 && !pending_cr_) {
            // A run of values: only the first keep_bits of the line are kept.
            const std::size_t start = i;
            while (i < size && (data[i] == '0' || data[i] == '1')) ++i;
            if (i > start) {
                // Bits beyond keep_bits_ are counted but not stored. With keep_bits_ 4 and three
                // bits already seen, a run of five appends one and brings the count to eight.
                const std::uint64_t kept = bit_count_;
                bit_count_ += i - start;
                if (kept < keep_bits_)
                    bits_.append(data + start, std::min<std::uint64_t>(i - start, keep_bits_ - kept));
                continue;
            }
        }
        take(data[i++]);
    }
}

void quern_line_reader::take(char ch) {
    if (pending_cr_ || ch == '\n') {  // a '\r' not at the line end, or a line feed inside
        ok_ = false;
        return;
    }
    if (ch == '\r') {
        pending_cr_ = true;
        return;
    }
    if (field_ == 3) {  // the run of values in feed() stopped at another character
        ok_ = false;
        return;
    }
    // A minus counts only once and before the first digit; anywhere else it falls through to the
    // refusal below.
    if (ch == '-' && digits_ == 0 && !negative_) {
        negative_ = true;
    } else if (is_digit(ch)) {
        ++digits_;
        const unsigned digit = unsigned(ch - '0');
        // Tests before multiplying, so the magnitude never wraps. The flag stays set for the rest
        // of the field, because a later, smaller digit could pass this test again.
        if (magnitude_ > (ULLONG_MAX - digit) / 10)
            out_of_range_ = true;
        else
            magnitude_ = magnitude_ * 10 + digit;
    } else if (ch == ' ') {
        ok_ = end_integer();
    } else {
        ok_ = false;
    }
}

// Ends the integer field at a blank: false when it is no integer in range.
bool quern_line_reader::end_integer() {
    if (digits_ == 0) return false;
    // The negative side reaches one further, to 2^63. That magnitude has no positive long long to
    // negate, hence the separate LLONG_MIN case.
    const unsigned long long limit = negative_ ? 1ULL << 63 : (1ULL << 63) - 1;
    if (out_of_range_ || magnitude_ > limit) return false;
    const long long value = negative_ ? (magnitude_ == 1ULL << 63 ? LLONG_MIN : -static_cast<long long>(magnitude_))
                                      : static_cast<long long>(magnitude_);
    // The first integer is only checked for range and then dropped, the second must be 0, and the
    // third is the cost. Two blanks in a row fail above, as the field between them has no digits.
    if (field_ == 1 && value != 0) return false;
    if (field_ == 2) cost_ = value;
    ++field_;
    negative_ = false;
    digits_ = 0;
    out_of_range_ = false;
    magnitude_ = 0;
    return true;
}

// Prepares for a new line; keep_bits_ is not touched, so the limit holds from line to line.
void quern_line_reader::reset() {
    ok_ = true;
    pending_cr_ = false;
    field_ = 0;
    negative_ = false;
    digits_ = 0;
    out_of_range_ = false;
    magnitude_ = 0;
    cost_ = 0;
    bit_count_ = 0;
    bits_.clear();
}

namespace {

// Enough of the first line to tell "# QUERN" and "# QUERN\r" from longer lines.
const std::size_t header_keep = 9;

}  // namespace

void quern_output_scanner::feed(const char* data, std::size_t size) {
    if (size > 0) any_byte_ = true;
    split_into_lines(
        data, size,
        [this](const char* piece, std::size_t n) {
            line_started_ = true;
            if (!header_done_) {
                // One byte more than "# QUERN\r" is kept, so a longer line that begins the same
                // way still compares unequal.
                const std::size_t room = header_.size() < header_keep ? header_keep - header_.size() : 0;
                header_.append(piece, std::min(n, room));
            } else if (line_.still_possible()) {
                // The rest of a refused line is skipped without a look.
                line_.feed(piece, n);
            }
        },
        [this] { end_line(); });
}

void quern_output_scanner::finish() {
    if (line_started_) end_line();
}

// A wrong header is only recorded in header_ok_; later lines are still parsed. Lines that are not
// complete results leave the previous result standing.
void quern_output_scanner::end_line() {
    if (!header_done_) {
        header_done_ = true;
        header_ok_ = is_quern_header(header_);
    } else if (line_.complete()) {
        last_cost_ = line_.cost();
        last_bit_count_ = line_.bit_count();
        // Has to come before the reset() below, which clears the reader's bits.
        line_.swap_bits(last_bits_);
        found_ = true;
    }
    line_started_ = false;
    line_.reset();
}

// Takes one line without its line feed, since a '\n' makes the reader refuse it. On failure
// neither output is written.
bool parse_quern_result_line(std::string_view line, long long* cost, std::string* bits) {
    quern_line_reader reader;
    reader.feed(line.data(), line.size());
    if (!reader.complete()) return false;
    *cost = reader.cost();
    reader.swap_bits(*bits);
    return true;
}

// Unlike the QUERN cost field, this allows blanks on both sides: " -5 " gives -5. A plus sign, an
// empty text or anything after the number fails, and *cost is then unchanged.
bool parse_cost_text(std::string_view text, long long* cost) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t first = i;
    unsigned long long magnitude = 0;
    bool out_of_range = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        if (magnitude > (ULLONG_MAX - digit) / 10)
            out_of_range = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (i == first) return false;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i != text.size()) return false;
    const unsigned long long limit = negative ? 1ULL << 63 : (1ULL << 63) - 1;
    if (out_of_range || magnitude > limit) return false;
    *cost = negative ? (magnitude == 1ULL << 63 ? LLONG_MIN : -static_cast<long long>(magnitude))
                     : static_cast<long long>(magnitude);
    return true;
}

// Exact match: case and inner spacing count.
bool is_known_status(const std::string& status) {
    return status == "OPTIMUM FOUND" || status == "SATISFIABLE" || status == "UNSATISFIABLE" || status == "UNKNOWN";
}

void solver_answer_reader::line(std::string_view text) {
    ++lines_;
    text = without_cr(text);
    if (text.find_first_not_of(" \t") == std::string_view::npos) {  // a blank line
        in_values_ = false;
        return;
    }
    const char kind = text[0];
    // The letter must stand alone or be followed by a blank, so "version" is a bad line and not a
    // v line.
    const bool marked = text.size() == 1 || (text.size() > 1 && is_blank(text[1]));
    std::string_view rest = text.size() > 1 ? text.substr(2) : std::string_view();
    // Any line other than a v line, even a comment, ends the current block of values.
    if (!(marked && kind == 'v')) in_values_ = false;
    if (!marked || (kind != 'c' && kind != 'o' && kind != 's' && kind != 'v')) {
        answer_.bad_lines.emplace_back(text);
        answer_.bad_line_numbers.push_back(lines_);
        return;
    }
    switch (kind) {
    case 'c':
        // Setting bit 0x20 makes the comparison ignore case. The word must come right after the
        // single separator, and a later error line replaces an earlier one.
        if (rest.size() >= 5 &&
            std::equal(rest.begin(), rest.begin() + 5, "error", [](char a, char b) { return (a | 0x20) == b; }))
            answer_.error = std::string(rest);
        break;
    case 'o': {
        // Counted before parsing, so cost_lines exceeds the size of costs when some cost did not
        // parse.
        ++answer_.cost_lines;
        long long cost;
        if (parse_cost_text(rest, &cost)) {
            answer_.costs.push_back(cost);
        } else {
            answer_.bad_lines.emplace_back(text);
            answer_.bad_line_numbers.push_back(lines_);
        }
        break;
    }
    case 's': {
        while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
        // The last status wins and is stored unchecked; status_lines shows whether there were
        // several.
        answer_.status = std::string(rest);
        ++answer_.status_lines;
        break;
    }
    case 'v': {
        // Adjacent v lines join and a new block replaces the old: "v 1 -2", "v 3" give 1, -2, 3,
        // but after an o line "v -1" leaves only -1. value_lines still counts the lines of all
        // blocks.
        if (!in_values_) {
            answer_.values.clear();
            answer_.values_line = lines_;
            in_values_ = true;
        }
        answer_.has_values = true;
        ++answer_.value_lines;
        std::size_t i = 0;
        while (i < rest.size()) {
            if (is_blank(rest[i])) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < rest.size() && !is_blank(rest[i])) ++i;
            answer_.values.emplace_back(rest.substr(start, i - start));
        }
        break;
    }
    }
}

// Empty lines inside the text are passed on too, which keeps the recorded line numbers right. A
// last line without a line feed is read, and a final line feed adds no extra line.
solver_answer read_solver_answer(std::string_view text) {
    solver_answer_reader reader;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        reader.line(text.substr(at, nl - at));
        at = nl + 1;
    }
    return reader.answer();
}

}  // namespace quern
