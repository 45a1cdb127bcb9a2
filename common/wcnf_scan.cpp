#include "wcnf_scan.h"

#include <cstdlib>
#include <cstring>

namespace quern {

namespace {

const size_t first_chunk = size_t(1) << 16;  // first read: 64 KiB
const size_t read_chunk = size_t(1) << 22;   // at most 4 MiB per read call

// Moves the unread bytes to the front and reads more behind them.
// Returns false when nothing more could be read.
bool refill(wcnf_scanner* s) {
    if (s->eof || !s->source) {
        s->eof = true;
        return false;
    }
    if (s->pos > 0) {
        size_t left = s->end - s->pos;
        if (left > 0) std::memmove(s->buf, s->buf + s->pos, left);
        s->end = left;
        s->pos = 0;
    }
    // The buffer starts small (most instances are small) and doubles up to
    // read_chunk as the file proves large, that is each time a read fills
    // all the room it was given; it always leaves room to read. A small
    // file is read whole by the first read: the call that finds its end
    // then neither grows nor copies the buffer (fresh pages cost more than
    // the whole read of such a file).
    size_t target = s->cap;
    if (s->cap == 0)
        target = first_chunk;
    else if (s->last_read_full && s->cap < read_chunk)
        target = s->cap * 2 < read_chunk ? s->cap * 2 : read_chunk;
    if (target < s->end + 4096) target = s->end + 4096;
    if (target > s->cap) {
        char* grown = static_cast<char*>(std::realloc(s->buf, target + 1));
        if (!grown) {
            s->read_failed = true;
            s->eof = true;
            return false;
        }
        s->buf = grown;
        s->cap = target;
    }
    const size_t room = s->cap - s->end;
    long long got = s->source->read(s->buf + s->end, room);
    s->last_read_full = got > 0 && size_t(got) == room;
    if (got > 0) {
        s->end += size_t(got);
        s->buf[s->end] = '\0';
        return true;
    }
    if (got < 0) {
        s->read_failed = true;
        s->read_stopped = s->source->stopped();
        s->read_error = s->source->error();
    }
    s->eof = true;
    s->source.reset();
    return false;
}

inline bool have_byte(wcnf_scanner* s) { return s->pos < s->end || refill(s); }

// A comment line: drops everything up to (not including) its line feed.
// False when the input ends first.
bool skip_rest_of_line(wcnf_scanner* s) {
    for (;;) {
        const char* from = s->buf + s->pos;
        const void* nl = std::memchr(from, '\n', s->end - s->pos);
        if (nl) {
            s->pos = size_t(static_cast<const char*>(nl) - s->buf);
            return true;
        }
        s->pos = s->end;
        if (!refill(s)) return false;
    }
}

}  // namespace

void scan_open_source(wcnf_scanner* s, std::unique_ptr<byte_source> source) {
    s->source = std::move(source);
    s->buf = nullptr;
    s->cap = 0;
    s->pos = s->end = 0;
    s->eof = false;
    s->last_read_full = false;
    s->read_failed = false;
    s->read_stopped = false;
    s->read_error.clear();
    s->line = 1;
    s->line_start = true;
}

void scan_open_memory(wcnf_scanner* s, const char* data, size_t size) {
    s->source.reset();
    s->buf = static_cast<char*>(std::malloc(size + 1));
    if (s->buf && size) std::memcpy(s->buf, data, size);
    s->cap = s->buf ? size : 0;
    s->pos = 0;
    s->end = s->cap;
    if (s->buf) s->buf[s->end] = '\0';
    s->eof = true;
    s->read_failed = (s->buf == nullptr);
    s->read_stopped = false;
    s->read_error = s->buf ? "" : "not enough memory";
    s->line = 1;
    s->line_start = true;
}

void scan_close(wcnf_scanner* s) {
    s->source.reset();
    std::free(s->buf);
    s->buf = nullptr;
    s->cap = s->pos = s->end = 0;
}

bool scan_fill(wcnf_scanner* s, size_t count) {
    while (s->end - s->pos < count)
        if (!refill(s)) return false;
    return true;
}

int scan_peek_token(wcnf_scanner* s) {
    for (;;) {
        if (!have_byte(s)) return -1;
        unsigned char ch = static_cast<unsigned char>(s->buf[s->pos]);
        if (ch == '\n') {
            s->pos++;
            s->line++;
            s->line_start = true;
        } else if (scan_is_space(char(ch))) {
            s->pos++;
        } else if (ch == 'c' && s->line_start) {
            if (!skip_rest_of_line(s)) return -1;
        } else {
            return ch;
        }
    }
}

bool scan_line(wcnf_scanner* s, std::string* out, size_t max_keep) {
    out->clear();
    if (!have_byte(s)) return false;
    for (;;) {
        const char* from = s->buf + s->pos;
        size_t avail = s->end - s->pos;
        const void* nl = std::memchr(from, '\n', avail);
        size_t n = nl ? size_t(static_cast<const char*>(nl) - from) : avail;
        if (out->size() < max_keep) out->append(from, n < max_keep - out->size() ? n : max_keep - out->size());
        if (nl) {
            s->pos += n + 1;
            s->line++;
            s->line_start = true;
            return true;
        }
        s->pos = s->end;
        if (!refill(s)) {
            s->line_start = false;
            return true;
        }
    }
}

scan_status scan_integer_general(wcnf_scanner* s, int64_t* value) {
    // Skip whitespace and comment lines.
    for (;;) {
        if (!have_byte(s)) return s->read_failed ? scan_read_error : scan_end;
        unsigned char ch = static_cast<unsigned char>(s->buf[s->pos]);
        if (ch == '\n') {
            s->pos++;
            s->line++;
            s->line_start = true;
            continue;
        }
        if (scan_is_space(char(ch))) {
            s->pos++;
            continue;
        }
        if (ch == 'c' && s->line_start) {
            if (!skip_rest_of_line(s)) return s->read_failed ? scan_read_error : scan_end;
            continue;
        }
        break;
    }
    s->line_start = false;

    // Bring the whole token into the buffer. A token longer than
    // max_token bytes cannot be a sensible integer and is refused as it is.
    const size_t max_token = size_t(1) << 16;
    size_t len = 0;
    for (;;) {
        while (s->pos + len < s->end && !scan_is_space(s->buf[s->pos + len])) ++len;
        if (s->pos + len < s->end || s->eof || len > max_token) break;
        if (!refill(s)) break;
    }
    if (s->read_failed) return scan_read_error;

    const char* t = s->buf + s->pos;
    const char* lim = t + len;
    const char* p = t;
    bool negative = false;
    if (p < lim && (*p == '-' || *p == '+')) {
        negative = (*p == '-');
        ++p;
    }
    const char* digits = p;
    uint64_t mag = 0;
    bool overflow = false;
    while (p < lim && static_cast<unsigned>(*p - '0') < 10u) {
        unsigned d = unsigned(*p - '0');
        if (mag > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            mag = mag * 10 + d;
        ++p;
    }
    if (p == digits || p != lim || len > max_token) {
        // Not an integer: keep the token's text (bounded) for the message.
        s->token.assign(t, len < 64 ? len : 64);
        return scan_not_integer;
    }
    s->pos += len;
    if (overflow || mag > uint64_t(INT64_MAX) + (negative ? 1 : 0)) {
        s->token.assign(t, len < 64 ? len : 64);
        return scan_out_of_range;
    }
    if (negative) {
        *value = (mag == uint64_t(INT64_MAX) + 1) ? INT64_MIN : -int64_t(mag);
    } else {
        *value = int64_t(mag);
    }
    return scan_ok;
}

namespace {

// The C "%d"/"%lld" conversion: skip whitespace, optional sign, digits.
// Returns 0 when nothing converts, 1 when the value fits [lo, hi], -1 when
// the digits are there but out of range.
int convert_integer(const char*& p, int64_t lo, int64_t hi, int64_t* out) {
    while (*p && scan_is_space(*p)) ++p;
    const char* q = p;
    bool negative = false;
    if (*q == '-' || *q == '+') {
        negative = (*q == '-');
        ++q;
    }
    if (static_cast<unsigned>(*q - '0') >= 10u) return 0;
    uint64_t mag = 0;
    bool overflow = false;
    while (static_cast<unsigned>(*q - '0') < 10u) {
        unsigned d = unsigned(*q - '0');
        if (mag > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            mag = mag * 10 + d;
        ++q;
    }
    p = q;
    if (overflow) return -1;
    if (negative) {
        if (mag > uint64_t(-(lo + 1)) + 1) return -1;
        *out = (mag == uint64_t(-(lo + 1)) + 1) ? lo : -int64_t(mag);
    } else {
        if (mag > uint64_t(hi)) return -1;
        *out = int64_t(mag);
    }
    return 1;
}

// The "%s" conversion: skip whitespace, take the non-blank run.
bool convert_word(const char*& p, std::string* out) {
    while (*p && scan_is_space(*p)) ++p;
    if (!*p) return false;
    const char* q = p;
    while (*q && !scan_is_space(*q)) ++q;
    out->assign(p, size_t(q - p));
    p = q;
    return true;
}

}  // namespace

wcnf_header parse_header_line(const std::string& line) {
    wcnf_header h;
    // A NUL inside the line ends it, as it would end a C string.
    const char* p = line.c_str();
    if (!convert_word(p, &h.field1)) return h;
    h.converted = 1;
    if (!convert_word(p, &h.format)) return h;
    h.converted = 2;
    int64_t v = 0;
    int r = convert_integer(p, INT32_MIN, INT32_MAX, &v);
    if (r < 0) h.overflow_field = 3;
    if (r <= 0) return h;
    h.num_vars = int32_t(v);
    h.converted = 3;
    r = convert_integer(p, INT32_MIN, INT32_MAX, &v);
    if (r < 0) h.overflow_field = 4;
    if (r <= 0) return h;
    h.num_clauses = int32_t(v);
    h.converted = 4;
    r = convert_integer(p, INT64_MIN, INT64_MAX, &v);
    if (r < 0) h.overflow_field = 5;
    if (r <= 0) return h;
    h.top = v;
    h.converted = 5;
    return h;
}

std::string printable_token(const std::string& token, size_t max_shown) {
    std::string out;
    for (size_t i = 0; i < token.size() && i < max_shown; ++i) {
        unsigned char ch = static_cast<unsigned char>(token[i]);
        out += (ch >= 32 && ch < 127) ? char(ch) : '?';
    }
    if (token.size() > max_shown) out += "...";
    return out;
}

}  // namespace quern
