#include "wcnf_scan.h"

#include <cstdlib>
#include <cstring>

namespace quern {

namespace {

const size_t first_chunk = size_t(1) << 16;  // first read: 64 KiB
const size_t read_chunk = size_t(1) << 22;   // at most 4 MiB per read call

}  // namespace

// Moves the unread bytes to the front and reads more behind them.
// Returns false when nothing more could be read.
bool wcnf_scanner::refill() {
    if (eof_ || !source_) {
        eof_ = true;
        return false;
    }
    if (pos_ > 0) {
        size_t left = end_ - pos_;
        if (left > 0) std::memmove(buf_, buf_ + pos_, left);
        end_ = left;
        pos_ = 0;
    }
    // The buffer starts small (most instances are small) and doubles up to
    // read_chunk as the file proves large, that is each time a read fills
    // all the room it was given; it always leaves room to read. A small
    // file is read whole by the first read: the call that finds its end
    // then neither grows nor copies the buffer (fresh pages cost more than
    // the whole read of such a file).
    size_t target = cap_;
    if (cap_ == 0)
        target = first_chunk;
    else if (last_read_full_ && cap_ < read_chunk)
        target = cap_ * 2 < read_chunk ? cap_ * 2 : read_chunk;
    if (target < end_ + 4096) target = end_ + 4096;
    if (target > cap_) {
        char* grown = static_cast<char*>(std::realloc(buf_, target + 1));
        if (!grown) {
            read_failed_ = true;
            eof_ = true;
            return false;
        }
        buf_ = grown;
        cap_ = target;
    }
    const size_t room = cap_ - end_;
    long long got = source_->read(buf_ + end_, room);
    last_read_full_ = got > 0 && size_t(got) == room;
    if (got > 0) {
        end_ += size_t(got);
        buf_[end_] = '\0';
        return true;
    }
    if (got < 0) {
        read_failed_ = true;
        read_stopped_ = source_->stopped();
        read_error_ = source_->error();
    }
    eof_ = true;
    source_.reset();
    return false;
}

// A comment line: drops everything up to (not including) its line feed.
// False when the input ends first.
bool wcnf_scanner::skip_rest_of_line() {
    for (;;) {
        const char* from = buf_ + pos_;
        const void* nl = std::memchr(from, '\n', end_ - pos_);
        if (nl) {
            pos_ = size_t(static_cast<const char*>(nl) - buf_);
            return true;
        }
        pos_ = end_;
        if (!refill()) return false;
    }
}

void wcnf_scanner::open_source(std::unique_ptr<byte_source> source) {
    source_ = std::move(source);
    buf_ = nullptr;
    cap_ = 0;
    pos_ = end_ = 0;
    eof_ = false;
    last_read_full_ = false;
    read_failed_ = false;
    read_stopped_ = false;
    read_error_.clear();
    line_ = 1;
    line_start_ = true;
}

void wcnf_scanner::open_memory(const char* data, size_t size) {
    source_.reset();
    buf_ = static_cast<char*>(std::malloc(size + 1));
    if (buf_ && size) std::memcpy(buf_, data, size);
    cap_ = buf_ ? size : 0;
    pos_ = 0;
    end_ = cap_;
    if (buf_) buf_[end_] = '\0';
    eof_ = true;
    read_failed_ = (buf_ == nullptr);
    read_stopped_ = false;
    read_error_ = buf_ ? "" : "not enough memory";
    line_ = 1;
    line_start_ = true;
}

void wcnf_scanner::close() {
    source_.reset();
    std::free(buf_);
    buf_ = nullptr;
    cap_ = pos_ = end_ = 0;
}

bool wcnf_scanner::fill(size_t count) {
    while (end_ - pos_ < count)
        if (!refill()) return false;
    return true;
}

int wcnf_scanner::peek_token() {
    for (;;) {
        if (!have_byte()) return -1;
        unsigned char ch = static_cast<unsigned char>(buf_[pos_]);
        if (ch == '\n') {
            pos_++;
            line_++;
            line_start_ = true;
        } else if (scan_is_space(char(ch))) {
            pos_++;
        } else if (ch == 'c' && line_start_) {
            if (!skip_rest_of_line()) return -1;
        } else {
            return ch;
        }
    }
}

bool wcnf_scanner::read_line(std::string* out, size_t max_keep) {
    out->clear();
    if (!have_byte()) return false;
    for (;;) {
        const char* from = buf_ + pos_;
        size_t avail = end_ - pos_;
        const void* nl = std::memchr(from, '\n', avail);
        size_t n = nl ? size_t(static_cast<const char*>(nl) - from) : avail;
        if (out->size() < max_keep) out->append(from, n < max_keep - out->size() ? n : max_keep - out->size());
        if (nl) {
            pos_ += n + 1;
            line_++;
            line_start_ = true;
            return true;
        }
        pos_ = end_;
        if (!refill()) {
            line_start_ = false;
            return true;
        }
    }
}

scan_status wcnf_scanner::integer_general(int64_t* value) {
    // Skip whitespace and comment lines.
    for (;;) {
        if (!have_byte()) return read_failed_ ? scan_read_error : scan_end;
        unsigned char ch = static_cast<unsigned char>(buf_[pos_]);
        if (ch == '\n') {
            pos_++;
            line_++;
            line_start_ = true;
            continue;
        }
        if (scan_is_space(char(ch))) {
            pos_++;
            continue;
        }
        if (ch == 'c' && line_start_) {
            if (!skip_rest_of_line()) return read_failed_ ? scan_read_error : scan_end;
            continue;
        }
        break;
    }
    line_start_ = false;

    // Bring the whole token into the buffer. A token longer than
    // max_token bytes cannot be a sensible integer and is refused as it is.
    const size_t max_token = size_t(1) << 16;
    size_t len = 0;
    for (;;) {
        while (pos_ + len < end_ && !scan_is_space(buf_[pos_ + len])) ++len;
        if (pos_ + len < end_ || eof_ || len > max_token) break;
        if (!refill()) break;
    }
    if (read_failed_) return scan_read_error;

    const char* t = buf_ + pos_;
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
        token_.assign(t, len < 64 ? len : 64);
        return scan_not_integer;
    }
    pos_ += len;
    if (overflow || mag > uint64_t(INT64_MAX) + (negative ? 1 : 0)) {
        token_.assign(t, len < 64 ? len : 64);
        return scan_out_of_range;
    }
    if (negative) {
        *value = (mag == uint64_t(INT64_MAX) + 1) ? INT64_MIN : -int64_t(mag);
    } else {
        *value = int64_t(mag);
    }
    return scan_ok;
}

bool wcnf_scanner::skip_blanks() {
    bool any = false;
    while (have_byte()) {
        const char ch = buf_[pos_];
        if (ch == '\n' || !scan_is_space(ch)) break;
        pos_++;
        any = true;
    }
    return any;
}

int wcnf_scanner::peek_byte(size_t ahead) {
    if (!fill(ahead + 1)) return -1;
    return static_cast<unsigned char>(buf_[pos_ + ahead]);
}

std::string wcnf_scanner::peek_bytes(size_t max_bytes) {
    fill(max_bytes);
    return std::string(buf_ + pos_, end_ - pos_ < max_bytes ? end_ - pos_ : max_bytes);
}

std::string wcnf_scanner::peek_word(size_t max_bytes) {
    fill(max_bytes);
    size_t n = 0;
    while (pos_ + n < end_ && n < max_bytes && !scan_is_space(buf_[pos_ + n])) ++n;
    return std::string(buf_ + pos_, n);
}

bool wcnf_scanner::skip_to_end() {
    while (source_) {
        pos_ = end_;
        if (!fill(1) && read_failed_) return false;
    }
    return true;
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
