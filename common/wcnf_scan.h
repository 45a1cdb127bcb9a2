// Input scanning shared by QUERN and the exact stage: a one-pass buffered
// reader over an instance file that hands out whole lines (for the preamble
// and the header) and then whitespace-separated decimal integers (for the
// clause entries), plus the parse of a DIMACS "p" header line.
//
// Nothing here decides what a clause or a weight means; the two programs
// build their own formula from the tokens.
#ifndef COMMON_WCNF_SCAN_H
#define COMMON_WCNF_SCAN_H

#include <cstddef>
#include <cstdint>
#include <string>

// Result of scan_integer.
enum scan_status {
    scan_ok = 0,       // an integer was read into *value
    scan_end = 1,      // end of input before any further token
    scan_not_integer,  // the next token is not a decimal integer (see token text)
    scan_out_of_range, // the next token is an integer that does not fit in 64 bits
    scan_read_error    // the operating system reported a read error
};

struct wcnf_scanner {
    int fd = -1;
    char* buf = nullptr;     // read buffer
    size_t cap = 0;          // its size
    size_t pos = 0;          // next unread byte
    size_t end = 0;          // one past the last valid byte
    bool eof = false;        // the file has no more bytes beyond buf[end]
    bool read_failed = false;
    int64_t line = 1;        // line number of buf[pos], counted from 1
    bool line_start = true;  // only blanks seen on the current line so far
    std::string token;       // text of the last token that failed to scan
};

// Opens path for reading; false (with errno set) when it cannot be opened.
bool scan_open(wcnf_scanner* s, const char* path);
// Scans an already open descriptor (used by tests and the fuzz target through
// scan_open_memory); the scanner takes ownership of nothing but its buffer.
void scan_open_memory(wcnf_scanner* s, const char* data, size_t size);
void scan_close(wcnf_scanner* s);

// Reads the next line whole, whatever its length, and keeps its first
// max_keep characters in *out, without the line feed. Returns false at end
// of input when no byte is left.
bool scan_line(wcnf_scanner* s, std::string* out, size_t max_keep = SIZE_MAX);

// Skips whitespace (blank, tab, line feed, vertical tab, form feed, carriage
// return) and comment lines (lines whose first non-blank character is 'c'),
// then reads one token that must be a decimal integer: an optional sign and
// digits, ended by whitespace or the end of input.
scan_status scan_integer(wcnf_scanner* s, int64_t* value);

// The parsed "p" line. Fields are taken as the C "%s %s %d %d %lld"
// conversion takes them; `converted` counts the fields converted, in order.
// A count that is not converted keeps 0; a top weight that is not converted
// keeps 0 here (the caller decides what a missing top weight means).
struct wcnf_header {
    int converted = 0;
    std::string field1;
    std::string format;   // field 2
    int32_t num_vars = 0;
    int32_t num_clauses = 0;
    int64_t top = 0;
    // Index (3, 4 or 5) of a numeric field whose digits do not fit its type,
    // or 0. Conversion stops at such a field.
    int overflow_field = 0;
};
wcnf_header parse_header_line(const std::string& line);

// Copy of a token made safe for one "c " line: at most 40 characters, and
// anything that is not printable ASCII shown as '?'.
std::string printable_token(const std::string& token);

#endif
