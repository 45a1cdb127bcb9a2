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

// Result of scan_integer.
enum scan_status {
    scan_ok = 0,        // an integer was read into *value
    scan_end = 1,       // end of input before any further token
    scan_not_integer,   // the next token is not a decimal integer (see token text)
    scan_out_of_range,  // the next token is an integer that does not fit in 64 bits
    scan_read_error     // the operating system reported a read error
};

struct wcnf_scanner {
    std::unique_ptr<byte_source> source;  // null once everything is in buf
    char* buf = nullptr;                  // read buffer
    size_t cap = 0;                       // its size
    size_t pos = 0;                       // next unread byte
    size_t end = 0;                       // one past the last valid byte
    bool eof = false;                     // the file has no more bytes beyond buf[end]
    bool last_read_full = false;          // the last read filled all the room it was given
    bool read_failed = false;             // the source failed; read_error says why
    bool read_stopped = false;            // ... because a stop was requested
    std::string read_error;
    int64_t line = 1;        // line number of buf[pos], counted from 1
    bool line_start = true;  // only blanks seen on the current line so far
    std::string token;       // text of the last token that failed to scan
};

// Scans the bytes of a source; the scanner owns it until scan_close.
void scan_open_source(wcnf_scanner* s, std::unique_ptr<byte_source> source);
// Scans a copy of bytes in memory (tests, fuzz targets).
void scan_open_memory(wcnf_scanner* s, const char* data, size_t size);
void scan_close(wcnf_scanner* s);

// Reads until at least `count` bytes are buffered or the input ends; true
// when that many are there. Used to look at the start of the input.
bool scan_fill(wcnf_scanner* s, size_t count);

// Skips whitespace and comment lines like scan_integer, then returns the
// next byte without consuming it, or -1 at the end of input (or on a read
// failure).
int scan_peek_token(wcnf_scanner* s);

// Reads the next line whole, whatever its length, and keeps its first
// max_keep characters in *out, without the line feed. Returns false at end
// of input when no byte is left.
bool scan_line(wcnf_scanner* s, std::string* out, size_t max_keep = SIZE_MAX);

// The general case of scan_integer below, which handles everything.
scan_status scan_integer_general(wcnf_scanner* s, int64_t* value);

inline bool scan_is_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The common case, done without refills or bounds checks: a token of at
// most 18 digits lying well inside the buffer. Returns false, with nothing
// consumed, whenever the general path must decide.
inline bool scan_integer_fast(wcnf_scanner* s, int64_t* value) {
    if (s->end < s->pos + 64) return false;
    const char* p = s->buf + s->pos;
    const char* safe_end = s->buf + s->end - 64;
    int64_t line = s->line;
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
    s->pos = size_t(p - s->buf);
    s->line = line;
    s->line_start = false;
    return true;
}

// Skips whitespace (blank, tab, line feed, vertical tab, form feed, carriage
// return) and comment lines (lines whose first non-blank character is 'c'),
// then reads one token that must be a decimal integer: an optional sign and
// digits, ended by whitespace or the end of input.
inline scan_status scan_integer(wcnf_scanner* s, int64_t* value) {
    if (scan_integer_fast(s, value)) return scan_ok;
    return scan_integer_general(s, value);
}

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
