// Input scanning under the instance reader: a one-pass buffered reader over
// a byte_source (file, pipe, decompressed stream) that hands out whole lines
// (for the preamble and the header) and whitespace-separated decimal
// integers (for the clause entries), plus the parse of a DIMACS "p" header
// line.
//
// Nothing here decides what a clause or a weight means; instance_reader
// applies the format's rules on top.
#ifndef COMMON_WCNF_SCAN_H
#define COMMON_WCNF_SCAN_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"

namespace quern {

// Result of wcnf_scanner::integer.
enum scan_status {
    scan_ok = 0,        // an integer was read into *value
    scan_end = 1,       // end of input before any further token
    scan_not_integer,   // the next token is not a decimal integer (see token text)
    scan_out_of_range,  // the next token is an integer that does not fit in 64 bits
    scan_read_error     // the operating system reported a read error
};

inline bool scan_is_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

class wcnf_scanner {
public:
    wcnf_scanner() = default;
    ~wcnf_scanner() { close(); }
    wcnf_scanner(const wcnf_scanner&) = delete;
    wcnf_scanner& operator=(const wcnf_scanner&) = delete;

    // Scans the bytes of a source; the scanner owns it until close.
    void open_source(std::unique_ptr<byte_source> source);
    // Scans a copy of bytes in memory (tests, fuzz targets).
    void open_memory(const char* data, size_t size);
    void close();

    // Reads until at least `count` bytes are buffered or the input ends; true
    // when that many are there. Used to look at the start of the input.
    bool fill(size_t count);

    // Skips whitespace and comment lines like integer(), then returns the
    // next byte without consuming it, or -1 at the end of input (or on a
    // read failure).
    int peek_token();

    // Reads the next line whole, whatever its length, and keeps its first
    // max_keep characters in *out, without the line feed. Returns false at
    // end of input when no byte is left.
    bool read_line(std::string* out, size_t max_keep = SIZE_MAX);

    // Skips whitespace (blank, tab, line feed, vertical tab, form feed,
    // carriage return) and comment lines (lines whose first non-blank
    // character is 'c'), then reads one token that must be a decimal
    // integer: an optional sign and digits, ended by whitespace or the end
    // of input.
    scan_status integer(int64_t* value) {
        if (integer_fast(value)) return scan_ok;
        return integer_general(value);
    }

    // Skips blanks other than the line feed on the current line; true when
    // there were any.
    bool skip_blanks();
    // The byte `ahead` places after the next unread one, bringing it into
    // the buffer; -1 when the input ends before it.
    int peek_byte(size_t ahead = 0);
    // Consumes the next byte, which is not a line feed.
    void skip_byte() {
        pos_++;
        line_start_ = false;
    }
    // Up to max_bytes of what follows unread, without consuming it (fewer
    // when the input ends first).
    std::string peek_bytes(size_t max_bytes);
    // The next unread word: bytes up to a blank, at most max_bytes of them.
    std::string peek_word(size_t max_bytes);
    // Decodes and drops everything left (a compressed stream's checksum is
    // checked at its end); false when reading fails on the way.
    bool skip_to_end();

    int64_t line() const { return line_; }  // line number of the next byte, from 1
    // The line the last byte read stands on: at the start of a line, the
    // one before (a file's last line, not the empty one after its line feed).
    int64_t line_of_last_byte() const { return line_start_ && line_ > 1 ? line_ - 1 : line_; }
    bool at_line_start() const { return line_start_; }  // only blanks seen on this line so far
    bool read_failed() const { return read_failed_; }
    bool read_stopped() const { return read_stopped_; }  // the failure is a stop request
    const std::string& read_error() const { return read_error_; }
    const std::string& token() const { return token_; }  // the last token that failed to scan

private:
    // The common case of integer(), done without refills or bounds checks:
    // a token of at most 18 digits lying well inside the buffer. Returns
    // false, with nothing consumed, whenever the general path must decide.
    bool integer_fast(int64_t* value) {
        if (end_ < pos_ + 64) return false;
        const char* p = buf_ + pos_;
        const char* safe_end = buf_ + end_ - 64;
        int64_t line = line_;
        // The buffer ends with a NUL, which is not whitespace: the loop stops.
        for (;;) {
            char ch = *p;
            if (ch == ' ') {
                ++p;
            } else if (ch == '\n') {
                ++p;
                ++line;
            } else if (ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f') {
                ++p;
            } else {
                break;
            }
        }
        if (p >= safe_end) return false;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        }
        uint64_t mag = 0;
        const char* digits = p;
        while (static_cast<unsigned>(*p - '0') < 10u) mag = mag * 10 + unsigned(*p++ - '0');
        size_t n = size_t(p - digits);
        if (n == 0 || n > 18) return false;
        if (!scan_is_space(*p)) return false;
        *value = negative ? -int64_t(mag) : int64_t(mag);
        pos_ = size_t(p - buf_);
        line_ = line;
        line_start_ = false;
        return true;
    }
    // The general case, which handles everything.
    scan_status integer_general(int64_t* value);
    bool refill();
    bool have_byte() { return pos_ < end_ || refill(); }
    bool skip_rest_of_line();

    std::unique_ptr<byte_source> source_;  // null once everything is in buf_
    char* buf_ = nullptr;                  // read buffer
    size_t cap_ = 0;                       // its size
    size_t pos_ = 0;                       // next unread byte
    size_t end_ = 0;                       // one past the last valid byte
    bool eof_ = false;                     // the file has no more bytes beyond buf_[end_]
    bool last_read_full_ = false;          // the last read filled all the room it was given
    bool read_failed_ = false;             // the source failed; read_error_ says why
    bool read_stopped_ = false;            // ... because a stop was requested
    std::string read_error_;
    int64_t line_ = 1;        // line number of buf_[pos_], counted from 1
    bool line_start_ = true;  // only blanks seen on the current line so far
    std::string token_;       // text of the last token that failed to scan
};

// The parsed "p" line. Fields are taken as the C "%s %s %d %d %lld"
// conversion takes them; `converted` counts the fields converted, in order.
// A count that is not converted keeps 0; a top weight that is not converted
// keeps 0 here (the caller decides what a missing top weight means).
struct wcnf_header {
    int converted = 0;
    std::string field1;
    std::string format;  // field 2
    int32_t num_vars = 0;
    int32_t num_clauses = 0;
    int64_t top = 0;
    // Index (3, 4 or 5) of a numeric field whose digits do not fit its type,
    // or 0. Conversion stops at such a field.
    int overflow_field = 0;
};
wcnf_header parse_header_line(const std::string& line);

// Copy of a token made safe for one "c " line: at most max_shown
// characters (then "..." follows), and anything that is not printable ASCII
// shown as '?'.
std::string printable_token(const std::string& token, size_t max_shown);

}  // namespace quern

#endif
