#include "instance_reader.h"

#include <unistd.h>

#include <new>
#include <vector>

#include "entry_pipeline.h"
#include "entry_store.h"
#include "wcnf_scan.h"

namespace quern {

namespace {

// Preamble lines are read whole but only this much of each is kept; a
// header line longer than this is parsed from its first part.
const size_t max_header_length = size_t(1) << 20;

// The start of the input that is looked at to refuse binary files.
const size_t sniff_length = 4096;

// Characters of an input word that a message shows.
const size_t word_shown = 40;

std::string quoted(const std::string& token) { return wcnf_quoted(token, word_shown); }

std::string plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

uint64_t memory_ceiling_override = 0;

// Thrown inside the reader only; turned into a wcnf_read_result at its edge.
struct read_failure {
    wcnf_read_status status;
    std::string message;
};

class instance_reader {
public:
    instance_reader(wcnf_sink& sink, const wcnf_read_options& options)
        : sink_(sink), options_(options), soft_limit_(options.max_soft_magnitude) {}
    ~instance_reader() = default;

    wcnf_read_result run(open_result opened) {
        wcnf_read_result result;
        result.compression = opened.kind;
        try {
            if (!opened.source) {
                if (opened.stopped) throw read_failure{wcnf_read_status::stopped, opened.error};
                throw read_failure{wcnf_read_status::malformed, opened.error};
            }
            in_.open_source(std::move(opened.source));
            refuse_binary_input(opened.kind);
            if (find_header_or_entries()) {
                result.format = wcnf_format::dimacs;
                read_dimacs_entries();
                if (options_.strict) refuse_text_after_entries();
                // Text after the last entry is never parsed, but a
                // compressed stream is decoded to its end: its checksum is
                // what tells a complete file from a damaged one.
                if (opened.kind != stream_kind::text) drain_to_end();
            } else {
                result.format = wcnf_format::wcnf2022;
                read_2022_entries();
            }
        } catch (const read_failure& f) {
            result.status = f.status;
            result.message = f.message;
        } catch (const std::bad_alloc&) {
            // The entries of a 2022 file, or one very long entry, are held
            // in memory: out of it, the read ends like any other refusal.
            result.status = wcnf_read_status::too_large;
            result.message = "not enough memory to read the instance";
        }
        return result;
    }

private:
    // ------------------------------------------------------------ messages
    [[noreturn]] void fail(wcnf_read_status status, const std::string& what) { throw read_failure{status, what}; }

    // "line L (clause entry E of N): what".
    [[noreturn]] void reject(const std::string& what, int64_t line = -1) {
        if (in_.read_stopped()) fail(wcnf_read_status::stopped, "reading stopped on request");
        std::string m = "line " + std::to_string(line >= 0 ? line : in_.line());
        if (entry_ > 0) {
            m += " (clause entry " + std::to_string(entry_);
            if (declared_ >= 0) m += " of " + std::to_string(declared_);
            m += ")";
        }
        fail(wcnf_read_status::malformed, m + ": " + what);
    }

    [[noreturn]] void reject_read_failure() {
        if (in_.read_stopped()) fail(wcnf_read_status::stopped, "reading stopped on request");
        reject(in_.read_error().empty() ? "reading the file failed" : in_.read_error());
    }

    // Ends the read on a token that is not a usable integer.
    [[noreturn]] void reject_token(scan_status status, const char* what) {
        switch (status) {
        case scan_end:
            // Name the last line of the file, not the empty one after its line feed.
            reject(std::string("the file ends where ") + what + " was expected", in_.line_of_last_byte());
        case scan_not_integer:
            reject(std::string("expected ") + what + ", found " + quoted(in_.token()) +
                   ", which is not a decimal integer");
        case scan_out_of_range:
            reject(std::string("expected ") + what + ", found " + quoted(in_.token()) +
                   ", which does not fit in 64 bits");
        default: break;
        }
        reject_read_failure();
    }

    int64_t next_integer(const char* what) {
        int64_t value = 0;
        scan_status status = in_.integer(&value);
        if (status != scan_ok) reject_token(status, what);
        return value;
    }

    // Strict reading, after the declared entries: only blanks and comment
    // lines may follow.
    void refuse_text_after_entries() {
        int64_t value = 0;
        const scan_status status = in_.integer(&value);
        if (status == scan_end) return;
        if (status == scan_read_error) reject_read_failure();
        if (status == scan_not_integer)
            reject("expected the end of the file after the " + plural(declared_, "clause entry", "clause entries") +
                   " the header declares, found " + quoted(in_.token()));
        reject("more clause entries than the " + std::to_string(declared_) + " the header declares");
    }

    void drain_to_end() {
        if (!in_.skip_to_end())
            fail(in_.read_stopped() ? wcnf_read_status::stopped : wcnf_read_status::malformed,
                 "after the last clause entry: " + in_.read_error());
    }

    // ------------------------------------------------------- before parsing
    // A file that is neither text nor a compressed stream we read (a
    // binary, an image, an unknown compression) holds NUL bytes early.
    void refuse_binary_input(stream_kind kind) {
        const std::string head = in_.peek_bytes(sniff_length);
        if (in_.read_failed()) reject_read_failure();
        if (head.find('\0') == std::string::npos) return;
        const std::string what = kind == stream_kind::text
                                     ? "the input"
                                     : std::string("the decompressed ") + stream_kind_name(kind) + " data";
        fail(wcnf_read_status::malformed, what +
                                              " is not a text file (it holds NUL bytes): an instance must be DIMACS "
                                              "CNF/WCNF text, plain or compressed with gzip, xz, bzip2 or zstd");
    }

    // The memory check: the program's arrays for these counts must fit.
    bool fits_in_memory(long long vars, long long clauses) const {
        return wcnf_fits_in_memory(vars, clauses, options_);
    }

    void begin(const wcnf_instance_header& h) {
        if (!fits_in_memory(h.num_vars, h.num_clauses)) {
            const char* declares = h.format == wcnf_format::dimacs ? "the header declares " : "the file has ";
            fail(wcnf_read_status::too_large, std::string(declares) + std::to_string(h.num_vars) + " variables and " +
                                                  std::to_string(h.num_clauses) +
                                                  " clauses, more than this machine's memory can hold");
        }
        std::string why;
        if (!sink_.begin(h, &why)) fail(wcnf_read_status::refused, why);
    }

    // ----------------------------------------------------- format detection
    // Reads up to the "p" line (true: the old format, the header is parsed)
    // or up to the first entry of a 2022 file (false: the scanner stands at
    // the entry's first character).
    bool find_header_or_entries() {
        std::string line;
        bool deciding = true;  // no line but blank and comment lines yet
        for (;;) {
            bool indented = false;  // leading blanks consumed: not a header line
            if (deciding) {
                // Leading blanks decide nothing (a "p" must be in column 1).
                indented = in_.skip_blanks();
                if (in_.read_failed()) reject_read_failure();
                const int ch = in_.peek_byte();
                if (ch >= 0) {
                    if (starts_2022_entry()) return false;
                    if (ch != '\n' && ch != 'c' && !(ch == 'p' && !indented)) {
                        if (options_.strict) refuse_preamble_line(ch == 'p');
                        deciding = false;
                    }
                }
            }
            const int64_t number = in_.line();
            if (!in_.read_line(&line, max_header_length)) {
                if (in_.read_failed()) reject_read_failure();
                long long lines = in_.at_line_start() ? in_.line() - 1 : in_.line();
                fail(wcnf_read_status::malformed,
                     "the file ends after " + plural(lines, "line", "lines") +
                         " without a header line (a line beginning with \"p\") or a clause entry");
            }
            if (!indented && !line.empty() && line[0] == 'p') {
                parse_header(number, line);
                return true;
            }
        }
    }

    // At an "h": true when a blank or the end of input follows it.
    bool h_stands_alone() {
        const int next = in_.peek_byte(1);
        return next < 0 || scan_is_space(char(next));
    }

    // At the first non-blank character of a line: "h" then a blank, a
    // digit, or a sign then a digit.
    bool starts_2022_entry() {
        const int first = in_.peek_byte(0);
        const int second = in_.peek_byte(1);
        auto digit = [](int ch) { return ch >= '0' && ch <= '9'; };
        if (digit(first)) return true;
        if (first == 'h') return second < 0 || scan_is_space(char(second));
        if (first == '-' || first == '+') return digit(second);
        return false;
    }

    // Strict reading, at the first non-blank character of a line before the
    // header that is neither a comment nor the header (an indented "p" line
    // when `indented_p`).
    [[noreturn]] void refuse_preamble_line(bool indented_p) {
        if (indented_p) reject("a header line must begin with \"p\" in its first column");
        const std::string word = in_.peek_word(word_shown + 1);
        reject(
            "expected a comment line (beginning with \"c\"), the header line \"p cnf VARS CLAUSES\" or "
            "\"p wcnf VARS CLAUSES [TOP]\", or a clause entry; found " +
            quoted(word));
    }

    // Strict reading of the header line: word for word "p cnf VARS CLAUSES"
    // or "p wcnf VARS CLAUSES [TOP]", each count a decimal integer. The
    // values themselves are then checked as in any reading.
    void check_header_words(int64_t number, const std::string& line) {
        auto header_error = [&](const std::string& what) {
            fail(wcnf_read_status::malformed, "line " + std::to_string(number) + ": " + what);
        };
        std::vector<std::string> words;
        for (size_t at = 0; at < line.size();) {
            if (scan_is_space(line[at])) {
                ++at;
                continue;
            }
            size_t end = at;
            while (end < line.size() && !scan_is_space(line[end])) ++end;
            words.push_back(line.substr(at, end - at));
            at = end;
        }
        if (words[0] != "p")
            header_error("expected the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS CLAUSES [TOP]\", found " +
                         quoted(words[0]));
        if (words.size() < 2) header_error("the header line has no format word");
        const bool cnf = words[1] == "cnf";
        if (!cnf && words[1] != "wcnf")
            header_error("expected the format word \"cnf\" or \"wcnf\", found " + quoted(words[1]));
        auto is_integer = [](const std::string& w) {
            size_t at = (w[0] == '-' || w[0] == '+') ? 1 : 0;
            if (at == w.size()) return false;
            for (; at < w.size(); ++at)
                if (w[at] < '0' || w[at] > '9') return false;
            return true;
        };
        static const char* const fields[] = {"the variable count", "the clause count", "the top weight"};
        const size_t last = cnf ? 4 : 5;  // words in the longest header of this format
        for (size_t i = 2; i < words.size() && i < last; ++i)
            if (!is_integer(words[i]))
                header_error(std::string("expected ") + fields[i - 2] + ", found " + quoted(words[i]) +
                             ", which is not a decimal integer");
        if (words.size() < 4)
            header_error(std::string("the header line ends where ") + fields[words.size() - 2] + " was expected");
        if (words.size() > last)
            header_error(std::string("expected the end of the header line after ") + fields[last - 3] + ", found " +
                         quoted(words[last]) + (cnf ? " (a \"p cnf\" header has no top weight)" : ""));
    }

    void parse_header(int64_t number, const std::string& line) {
        if (options_.strict) check_header_words(number, line);
        wcnf_header h = parse_header_line(line);
        static const char* const field_names[] = {"", "", "", "variable count", "clause count", "top weight"};
        auto header_error = [&](const std::string& what) {
            fail(wcnf_read_status::malformed, "line " + std::to_string(number) + ": " + what);
        };
        if (h.overflow_field)
            header_error(std::string("the header's ") + field_names[h.overflow_field] + " is out of range");
        if (h.converted < 2) header_error("the header line has no format word");
        if (h.num_vars < 0) header_error("the header declares a negative number of variables");
        if (h.num_clauses < 0) header_error("the header declares a negative number of clauses");

        header_.format = wcnf_format::dimacs;
        header_.fields = h.converted;
        header_.format_word = h.format;
        header_.num_vars = h.num_vars;
        header_.num_clauses = h.num_clauses;
        if (h.converted <= 4) {
            header_.top = -1;
            header_.weighted = h.format != "cnf";
        } else {
            header_.top = h.top;
            header_.weighted = true;
        }
        declared_ = h.num_clauses;
    }

    // ------------------------------------------------------------- weights
    // The rules every soft weight passes, with the entry's line for messages.
    void count_soft_weight(int64_t w, int64_t line) {
        if (options_.refuse_nonpositive_soft && w <= 0)
            reject("soft clause weight " + std::to_string(w) + " is not positive", line);
        soft_sum_ += w;
        soft_magnitude_ += w < 0 ? -(__int128)w : (__int128)w;
        if (soft_magnitude_ > (__int128)soft_limit_)
            reject("the soft clause weights add up to more than " + std::to_string(soft_limit_) +
                       ", beyond 64-bit arithmetic",
                   line);
    }

    // ------------------------------------------------------ the old format
    void read_dimacs_entries() {
        begin(header_);
        if (options_.consumer_thread_min_entries >= 0 && declared_ >= options_.consumer_thread_min_entries) {
            entry_pipeline pipe(sink_);
            if (pipe.start()) {
                read_dimacs_entries_into(pipe);
                return;
            }
        }
        direct_delivery direct{*this};
        read_each_dimacs_entry(direct);
    }

    // The entries of an old-format file, each parsed into the target's
    // open_entry() words and then closed; a close that returns false ends
    // the reading (the consumer refused an entry).
    template <typename Target>
    void read_each_dimacs_entry(Target& target) {
        for (entry_ = 1; entry_ <= declared_; ++entry_) {
            int64_t w = header_.weighted ? next_integer("a clause weight") : 1;
            const bool hard = (w == header_.top);
            if (!hard) count_soft_weight(w, in_.line());
            read_entry_literals(target.open_entry(w, hard));
            if (!target.close_entry()) break;
        }
        entry_ = 0;
    }

    // Hands each entry to the consumer on this thread, as it is parsed.
    struct direct_delivery {
        instance_reader& reader;
        int64_t weight = 0;
        bool hard = false;

        std::vector<int32_t>& open_entry(int64_t w, bool h) {
            weight = w;
            hard = h;
            reader.lits_.clear();
            return reader.lits_;
        }
        bool close_entry() {
            std::string why;
            if (!reader.sink_.clause(weight, hard, reader.lits_.data(), reader.lits_.size(), &why))
                reader.fail(wcnf_read_status::refused, why);
            return true;
        }
    };

    // Appends the literals of the entry being read, up to its 0, to `out`.
    void read_entry_literals(std::vector<int32_t>& out) {
        const int64_t vars = header_.num_vars;
        for (;;) {
            int64_t l = next_integer("a literal or 0");
            if (l == 0) return;
            if (l > vars || l < -vars)
                reject("literal " + std::to_string(l) + " names a variable above the " + std::to_string(vars) +
                       " declared in the header");
            out.push_back(int32_t(l));
        }
    }

    // The same reading, with the consumer on a second thread: this thread
    // parses the entries into batches and the pipeline hands them to the
    // consumer in order, so that parsing and building overlap. The first
    // failure in entry order wins, as when reading alone: an entry the
    // consumer refused comes before any later malformed one.
    void read_dimacs_entries_into(entry_pipeline& pipe) {
        try {
            read_each_dimacs_entry(pipe);
        } catch (...) {
            // Entries before the malformed one still go to the consumer
            // first; its refusal of one of them is the failure to report.
            pipe.drop_open_entry();
            finish_pipeline(pipe);
            throw;
        }
        finish_pipeline(pipe);
    }

    void finish_pipeline(entry_pipeline& pipe) {
        pipe.finish();
        std::string why;
        if (pipe.consumer_refused(&why)) fail(wcnf_read_status::refused, why);
    }

    // ------------------------------------------------------ the 2022 format
    void read_2022_entries() {
        declared_ = -1;
        // The top weight is the soft sum plus 1, which must fit as well.
        if (options_.max_soft_magnitude > INT64_MAX - 1) soft_limit_ = INT64_MAX - 1;
        entry_store entries;
        int64_t count = 0;
        int64_t max_var = 0;
        for (entry_ = 1;; ++entry_) {
            int ch = in_.peek_token();
            if (ch < 0) {
                if (in_.read_failed()) reject_read_failure();
                break;
            }
            int64_t w = 0;  // 0: hard
            const int64_t line = in_.line();
            if (ch == 'h' && h_stands_alone()) {
                in_.skip_byte();
            } else if (ch == 'p' && in_.at_line_start()) {
                reject(
                    "a \"p\" header line after clause entries; a file has either a \"p\" line before "
                    "its entries (the old format) or none (the 2022 format)");
            } else {
                int64_t value = 0;
                scan_status st = in_.integer(&value);
                if (st == scan_not_integer)
                    reject("expected \"h\" or a clause weight, found " + quoted(in_.token()) +
                           ": a weight must be a positive decimal integer");
                if (st == scan_out_of_range)
                    reject("clause weight " + quoted(in_.token()) + " does not fit in 64 bits (it must be below 2^63)");
                if (st != scan_ok) reject_token(st, "a clause weight");
                if (value <= 0)
                    reject("clause weight " + std::to_string(value) +
                           " is not a positive integer (soft weights are 1 to 2^63 - 1)");
                w = value;
                count_soft_weight(w, line);
            }
            if (count == INT32_MAX) reject("more than 2147483647 clause entries");
            entries.start_entry(w);
            for (;;) {
                int64_t l = 0;
                scan_status st = in_.integer(&l);
                if (st == scan_end)
                    reject("the file ends inside a clause entry: its terminating 0 is missing",
                           in_.line_of_last_byte());
                if (st != scan_ok) reject_token(st, "a literal or 0");
                if (l == 0) break;
                if (l > INT32_MAX || l < -int64_t(INT32_MAX))
                    reject("literal " + std::to_string(l) + " is out of range (variables go up to 2147483647)");
                const int64_t v = l < 0 ? -l : l;
                if (v > max_var) {
                    if (!fits_in_memory(v, count))
                        fail(wcnf_read_status::too_large,
                             "line " + std::to_string(in_.line()) + " (clause entry " + std::to_string(entry_) +
                                 "): variable " + std::to_string(v) +
                                 " needs more memory than this machine has for the arrays of its variables");
                    max_var = v;
                }
                entries.add_literal(int32_t(l));
            }
            entries.end_entry();
            ++count;
        }
        entry_ = 0;

        header_.format = wcnf_format::wcnf2022;
        header_.fields = 5;
        header_.format_word = "wcnf";
        header_.num_vars = int32_t(max_var);
        header_.num_clauses = int32_t(count);
        header_.top = int64_t(soft_sum_) + 1;
        header_.weighted = true;
        begin(header_);
        std::string why;
        entries.drain([&](int64_t w, const int32_t* lits, size_t n) {
            if (!sink_.clause(w == 0 ? header_.top : w, w == 0, lits, n, &why)) fail(wcnf_read_status::refused, why);
        });
    }

    wcnf_sink& sink_;
    const wcnf_read_options& options_;
    wcnf_scanner in_;
    wcnf_instance_header header_;
    int64_t declared_ = -1;  // entries the header declares; -1 in a 2022 file
    int64_t entry_ = 0;      // 1-based number of the entry being read, 0 outside
    __int128 soft_sum_ = 0;
    __int128 soft_magnitude_ = 0;  // sum of |w|: bounds every soft score and cost
    int64_t soft_limit_;           // largest soft_magnitude_ allowed
    std::vector<int32_t> lits_;
};

wcnf_read_result read_opened(open_result opened, wcnf_sink& sink, const wcnf_read_options& options) {
    instance_reader reader(sink, options);
    return reader.run(std::move(opened));
}

}  // namespace

std::string wcnf_quoted(const std::string& text, size_t max_shown) {
    return "\"" + printable_token(text, max_shown) + "\"";
}

void wcnf_set_memory_ceiling_for_testing(uint64_t bytes) { memory_ceiling_override = bytes; }

bool wcnf_fits_in_memory(long long vars, long long clauses, const wcnf_read_options& options) {
    static const long long pages = sysconf(_SC_PHYS_PAGES);
    static const long long page_size = sysconf(_SC_PAGE_SIZE);
    long double available = (long double)pages * (long double)page_size;
    if (memory_ceiling_override)
        available = (long double)memory_ceiling_override;
    else if (pages <= 0 || page_size <= 0)
        return true;
    const long double bytes = (long double)vars * options.bytes_per_var +
                              (long double)clauses * options.bytes_per_clause + (long double)options.bytes_fixed;
    return bytes <= available;
}

wcnf_read_result read_wcnf_path(const char* path, wcnf_sink& sink, const wcnf_read_options& options) {
    open_result opened = open_input_path(path, options.stop_flag);
    if (opened.open_failed) {
        wcnf_read_result r;
        r.status = wcnf_read_status::cannot_open;
        r.os_error = opened.error;
        r.message = "cannot open the instance file: " + opened.error;
        return r;
    }
    return read_opened(std::move(opened), sink, options);
}

wcnf_read_result read_wcnf_descriptor(int fd, wcnf_sink& sink, const wcnf_read_options& options) {
    return read_opened(open_input_descriptor(fd, options.stop_flag), sink, options);
}

wcnf_read_result read_wcnf_memory(const char* data, size_t size, wcnf_sink& sink, const wcnf_read_options& options) {
    return read_opened(open_input_source(memory_source(data, size), options.stop_flag), sink, options);
}

}  // namespace quern
