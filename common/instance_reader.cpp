#include "instance_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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

// Clause entries handed from the parsing thread to a consumer on a second
// thread, in batches: the parser fills one batch while the consumer works
// through another. A few batches circulate, so their memory is touched
// once. Each entry is stored as its weight (two words), whether it is hard,
// its literal count and its literals.
class entry_pipeline {
public:
    struct batch {
        std::vector<int32_t> words;
        size_t open_at = 0;  // where the entry being parsed begins
    };

    explicit entry_pipeline(wcnf_sink& sink) : sink_(sink) {}
    ~entry_pipeline() { finish(); }

    // Starts the consumer; false when no thread can be started.
    bool start() {
        for (batch& b : batches_) b.words.reserve(batch_words);
        for (int i = 1; i < batch_count; ++i) free_.push_back(&batches_[i]);
        filling_ = &batches_[0];
        try {
            consumer_ = std::thread([this] { consume(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    batch& open_entry(int64_t weight, bool hard) {
        batch& b = *filling_;
        b.open_at = b.words.size();
        b.words.push_back(int32_t(uint32_t(uint64_t(weight))));
        b.words.push_back(int32_t(uint32_t(uint64_t(weight) >> 32)));
        b.words.push_back(hard ? 1 : 0);
        b.words.push_back(0);  // literal count, set by close_entry
        return b;
    }
    void close_entry() {
        batch& b = *filling_;
        b.words[b.open_at + 3] = int32_t(b.words.size() - b.open_at - 4);
        if (b.words.size() >= batch_words) hand_on();
    }
    // Forgets the entry being parsed (it is malformed).
    void drop_open_entry() {
        if (filling_ && filling_->words.size() > filling_->open_at) filling_->words.resize(filling_->open_at);
    }
    bool consumer_failed() const { return failed_.load(std::memory_order_relaxed); }

    // Hands on what is parsed, waits until the consumer has taken every
    // entry, and stops it.
    void finish() {
        if (!consumer_.joinable()) return;
        if (filling_ && !filling_->words.empty()) hand_on();
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        ready_.notify_one();
        consumer_.join();
    }
    // After finish: the consumer's refusal (or exception), if any.
    void rethrow_consumer_failure() {
        if (error_) std::rethrow_exception(error_);
        if (failed_) throw read_failure{wcnf_read_status::refused, why_};
    }

private:
    static constexpr size_t batch_words = size_t(1) << 16;
    static constexpr int batch_count = 3;

    void hand_on() {
        std::unique_lock<std::mutex> hold(lock_);
        full_.push_back(filling_);
        ready_.notify_one();
        freed_.wait(hold, [this] { return !free_.empty(); });
        filling_ = free_.front();
        free_.pop_front();
        filling_->words.clear();
        filling_->open_at = 0;
    }

    void consume() {
        for (;;) {
            batch* b = nullptr;
            {
                std::unique_lock<std::mutex> hold(lock_);
                ready_.wait(hold, [this] { return done_ || !full_.empty(); });
                if (full_.empty()) return;
                b = full_.front();
                full_.pop_front();
            }
            if (!failed_) {
                try {
                    const int32_t* w = b->words.data();
                    for (size_t at = 0, n = b->words.size(); at < n && !failed_;) {
                        const int64_t weight =
                            int64_t(uint64_t(uint32_t(w[at])) | (uint64_t(uint32_t(w[at + 1])) << 32));
                        const bool hard = w[at + 2] != 0;
                        const size_t count = size_t(w[at + 3]);
                        if (!sink_.clause(weight, hard, w + at + 4, count, &why_)) failed_ = true;
                        at += 4 + count;
                    }
                } catch (...) {
                    error_ = std::current_exception();
                    failed_ = true;
                }
            }
            {
                std::lock_guard<std::mutex> hold(lock_);
                free_.push_back(b);
            }
            freed_.notify_one();
        }
    }

    wcnf_sink& sink_;
    batch batches_[batch_count];
    batch* filling_ = nullptr;  // the parser's
    std::deque<batch*> full_;   // parsed, waiting for the consumer
    std::deque<batch*> free_;   // taken by the consumer, ready to refill
    bool done_ = false;         // nothing more will be handed on
    std::mutex lock_;
    std::condition_variable ready_;  // full_ or done_ changed
    std::condition_variable freed_;  // free_ changed
    std::thread consumer_;
    std::atomic<bool> failed_{false};  // the consumer refused an entry or threw
    std::string why_;                  // the refusal's message
    std::exception_ptr error_;         // what the consumer threw
};

class instance_reader {
public:
    instance_reader(wcnf_sink& sink, const wcnf_read_options& options)
        : sink_(sink), options_(options), soft_limit_(options.max_soft_magnitude) {}
    ~instance_reader() { scan_close(&in_); }

    wcnf_read_result run(open_result opened) {
        wcnf_read_result result;
        result.compression = opened.kind;
        try {
            if (!opened.source) {
                if (opened.stopped) throw read_failure{wcnf_read_status::stopped, opened.error};
                throw read_failure{wcnf_read_status::malformed, opened.error};
            }
            scan_open_source(&in_, std::move(opened.source));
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
        if (in_.read_stopped) fail(wcnf_read_status::stopped, "reading stopped on request");
        std::string m = "line " + std::to_string(line >= 0 ? line : in_.line);
        if (entry_ > 0) {
            m += " (clause entry " + std::to_string(entry_);
            if (declared_ >= 0) m += " of " + std::to_string(declared_);
            m += ")";
        }
        fail(wcnf_read_status::malformed, m + ": " + what);
    }

    [[noreturn]] void reject_read_failure() {
        if (in_.read_stopped) fail(wcnf_read_status::stopped, "reading stopped on request");
        reject(in_.read_error.empty() ? "reading the file failed" : in_.read_error);
    }

    // Ends the read on a token that is not a usable integer.
    [[noreturn]] void reject_token(scan_status status, const char* what) {
        switch (status) {
        case scan_end:
            // Name the last line of the file, not the empty one after its line feed.
            if (in_.line_start && in_.line > 1) in_.line--;
            reject(std::string("the file ends where ") + what + " was expected");
        case scan_not_integer:
            reject(std::string("expected ") + what + ", found " + quoted(in_.token) +
                   ", which is not a decimal integer");
        case scan_out_of_range:
            reject(std::string("expected ") + what + ", found " + quoted(in_.token) +
                   ", which does not fit in 64 bits");
        default: break;
        }
        reject_read_failure();
    }

    int64_t next_integer(const char* what) {
        int64_t value = 0;
        scan_status status = scan_integer(&in_, &value);
        if (status != scan_ok) reject_token(status, what);
        return value;
    }

    // Strict reading, after the declared entries: only blanks and comment
    // lines may follow.
    void refuse_text_after_entries() {
        int64_t value = 0;
        const scan_status status = scan_integer(&in_, &value);
        if (status == scan_end) return;
        if (status == scan_read_error) reject_read_failure();
        if (status == scan_not_integer)
            reject("expected the end of the file after the " + plural(declared_, "clause entry", "clause entries") +
                   " the header declares, found " + quoted(in_.token));
        reject("more clause entries than the " + std::to_string(declared_) + " the header declares");
    }

    void drain_to_end() {
        while (in_.source) {
            in_.pos = in_.end;
            if (!scan_fill(&in_, 1) && in_.read_failed)
                fail(in_.read_stopped ? wcnf_read_status::stopped : wcnf_read_status::malformed,
                     "after the last clause entry: " + in_.read_error);
        }
    }

    // ------------------------------------------------------- before parsing
    // A file that is neither text nor a compressed stream we read (a
    // binary, an image, an unknown compression) holds NUL bytes early.
    void refuse_binary_input(stream_kind kind) {
        scan_fill(&in_, sniff_length);
        if (in_.read_failed) reject_read_failure();
        size_t n = in_.end - in_.pos < sniff_length ? in_.end - in_.pos : sniff_length;
        for (size_t i = 0; i < n; ++i) {
            if (in_.buf[in_.pos + i] == '\0') {
                std::string what = kind == stream_kind::text
                                       ? "the input"
                                       : std::string("the decompressed ") + stream_kind_name(kind) + " data";
                fail(wcnf_read_status::malformed,
                     what +
                         " is not a text file (it holds NUL bytes): an instance must be DIMACS "
                         "CNF/WCNF text, plain or compressed with gzip, xz, bzip2 or zstd");
            }
        }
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

    void deliver(int64_t weight, bool hard) {
        std::string why;
        if (!sink_.clause(weight, hard, lits_.data(), lits_.size(), &why)) fail(wcnf_read_status::refused, why);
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
                for (;;) {
                    if (in_.pos == in_.end && !scan_fill(&in_, 1)) break;
                    char ch = in_.buf[in_.pos];
                    if (ch == '\n' || !scan_is_space(ch)) break;
                    in_.pos++;
                    indented = true;
                }
                if (in_.read_failed) reject_read_failure();
                if (in_.pos < in_.end) {
                    unsigned char ch = static_cast<unsigned char>(in_.buf[in_.pos]);
                    if (starts_2022_entry()) return false;
                    if (ch != '\n' && ch != 'c' && !(ch == 'p' && !indented)) {
                        if (options_.strict) refuse_preamble_line(ch == 'p');
                        deciding = false;
                    }
                }
            }
            const int64_t number = in_.line;
            if (!scan_line(&in_, &line, max_header_length)) {
                if (in_.read_failed) reject_read_failure();
                long long lines = in_.line_start ? in_.line - 1 : in_.line;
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
        scan_fill(&in_, 2);
        return in_.pos + 1 == in_.end || scan_is_space(in_.buf[in_.pos + 1]);
    }

    // At the first non-blank character of a line: "h" then a blank, a
    // digit, or a sign then a digit.
    bool starts_2022_entry() {
        scan_fill(&in_, 2);
        const char* p = in_.buf + in_.pos;
        const size_t avail = in_.end - in_.pos;
        auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
        if (digit(p[0])) return true;
        if (p[0] == 'h') return avail == 1 || scan_is_space(p[1]);
        if (p[0] == '-' || p[0] == '+') return avail > 1 && digit(p[1]);
        return false;
    }

    // Strict reading, at the first non-blank character of a line before the
    // header that is neither a comment nor the header (an indented "p" line
    // when `indented_p`).
    [[noreturn]] void refuse_preamble_line(bool indented_p) {
        if (indented_p) reject("a header line must begin with \"p\" in its first column");
        size_t n = 0;
        scan_fill(&in_, word_shown + 1);
        while (in_.pos + n < in_.end && n <= word_shown && !scan_is_space(in_.buf[in_.pos + n])) ++n;
        reject(
            "expected a comment line (beginning with \"c\"), the header line \"p cnf VARS CLAUSES\" or "
            "\"p wcnf VARS CLAUSES [TOP]\", or a clause entry; found " +
            quoted(std::string(in_.buf + in_.pos, n)));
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
        for (entry_ = 1; entry_ <= declared_; ++entry_) {
            int64_t w = header_.weighted ? next_integer("a clause weight") : 1;
            const bool hard = (w == header_.top);
            if (!hard) count_soft_weight(w, in_.line);
            lits_.clear();
            read_entry_literals(lits_);
            deliver(w, hard);
        }
        entry_ = 0;
    }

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
            for (entry_ = 1; entry_ <= declared_; ++entry_) {
                int64_t w = header_.weighted ? next_integer("a clause weight") : 1;
                const bool hard = (w == header_.top);
                if (!hard) count_soft_weight(w, in_.line);
                read_entry_literals(pipe.open_entry(w, hard).words);
                pipe.close_entry();
                if (pipe.consumer_failed()) break;
            }
        } catch (...) {
            // Entries before the malformed one still go to the consumer
            // first; its refusal of one of them is the failure to report.
            pipe.drop_open_entry();
            pipe.finish();
            pipe.rethrow_consumer_failure();
            throw;
        }
        pipe.finish();
        pipe.rethrow_consumer_failure();
        entry_ = 0;
    }

    // ------------------------------------------------------ the 2022 format
    // The counts are known only at the end, and the input may be a pipe: the
    // entries are kept compactly and handed on once the file is read. Each
    // entry is its weight (0 for hard), its literal count and its literals,
    // as 32-bit words in blocks: nothing is copied as the store grows, and an
    // entry never straddles two blocks. The first block is small and each
    // next one twice the last, up to a few MiB, so that a small file does not
    // pay for (and zero) a huge page it never fills.
    class entry_store {
        // A block's words: a large block is 2 MiB-aligned and marked for
        // transparent huge pages, so that filling it costs a page fault per
        // 2 MiB instead of one per 4 KiB.
        struct free_words {
            void operator()(uint32_t* p) const { std::free(p); }
        };
        using words_ptr = std::unique_ptr<uint32_t[], free_words>;
        static words_ptr allocate_words(size_t words) {
            const size_t huge_page = size_t(1) << 21;
            if (words > SIZE_MAX / sizeof(uint32_t) - huge_page) throw std::bad_alloc();
            size_t bytes = words * sizeof(uint32_t);
            void* p = nullptr;
            if (bytes < huge_page) {
                p = std::malloc(bytes);
            } else {
                bytes = (bytes + huge_page - 1) & ~(huge_page - 1);
                p = std::aligned_alloc(huge_page, bytes);
                if (p) madvise(p, bytes, MADV_HUGEPAGE);
            }
            if (!p) throw std::bad_alloc();
            return words_ptr(static_cast<uint32_t*>(p));
        }

    public:
        static constexpr size_t first_block_words = size_t(1) << 12;
        static constexpr size_t block_words = size_t(1) << 20;

        void start_entry(int64_t weight) {
            if (blocks_.empty() || used_ + 3 > blocks_.back().size) new_block(next_block_words());
            entry_at_ = used_;
            put(uint32_t(uint64_t(weight)));
            put(uint32_t(uint64_t(weight) >> 32));
            put(0);  // literal count, set by end_entry
        }
        void add_literal(int32_t lit) {
            if (used_ == blocks_.back().size) move_entry_to_new_block();
            put(uint32_t(lit));
        }
        void end_entry() { blocks_.back().words[entry_at_ + 2] = uint32_t(used_ - entry_at_ - 3); }

        // Calls f(weight, lits, count) for every entry in order; each block
        // is released once its entries are handed on.
        template <typename F>
        void drain(F f) {
            if (!blocks_.empty()) blocks_.back().used = used_;
            for (block& b : blocks_) {
                const uint32_t* w = b.words.get();
                for (size_t at = 0; at < b.used;) {
                    const int64_t weight = int64_t(uint64_t(w[at]) | (uint64_t(w[at + 1]) << 32));
                    const size_t count = w[at + 2];
                    f(weight, reinterpret_cast<const int32_t*>(w + at + 3), count);
                    at += 3 + count;
                }
                b.words.reset();
            }
            blocks_.clear();
        }

    private:
        struct block {
            words_ptr words;  // left uninitialised: every word used is written
            size_t size = 0;
            size_t used = 0;
        };

        size_t next_block_words() const {
            return blocks_.empty() ? first_block_words : std::min(block_words, 2 * blocks_.back().size);
        }
        void put(uint32_t word) { blocks_.back().words[used_++] = word; }
        void new_block(size_t words) {
            if (!blocks_.empty()) blocks_.back().used = used_;
            blocks_.push_back(block{allocate_words(words), words, 0});
            used_ = 0;
        }
        // A long entry outgrew its block: it moves, whole, to a block of
        // twice its size.
        void move_entry_to_new_block() {
            const size_t length = used_ - entry_at_;
            const size_t from = entry_at_;
            used_ = entry_at_;  // the old block ends where the entry began
            new_block(std::max(next_block_words(), 2 * length));
            const uint32_t* old = blocks_[blocks_.size() - 2].words.get();
            std::copy(old + from, old + from + length, blocks_.back().words.get());
            entry_at_ = 0;
            used_ = length;
        }

        std::vector<block> blocks_;
        size_t used_ = 0;      // words in use of the last block
        size_t entry_at_ = 0;  // where the open entry begins in the last block
    };

    void read_2022_entries() {
        declared_ = -1;
        // The top weight is the soft sum plus 1, which must fit as well.
        if (options_.max_soft_magnitude > INT64_MAX - 1) soft_limit_ = INT64_MAX - 1;
        entry_store entries;
        int64_t count = 0;
        int64_t max_var = 0;
        for (entry_ = 1;; ++entry_) {
            int ch = scan_peek_token(&in_);
            if (ch < 0) {
                if (in_.read_failed) reject_read_failure();
                break;
            }
            int64_t w = 0;  // 0: hard
            const int64_t line = in_.line;
            if (ch == 'h' && h_stands_alone()) {
                in_.pos++;
                in_.line_start = false;
            } else if (ch == 'p' && in_.line_start) {
                reject(
                    "a \"p\" header line after clause entries; a file has either a \"p\" line before "
                    "its entries (the old format) or none (the 2022 format)");
            } else {
                int64_t value = 0;
                scan_status st = scan_integer(&in_, &value);
                if (st == scan_not_integer)
                    reject("expected \"h\" or a clause weight, found " + quoted(in_.token) +
                           ": a weight must be a positive decimal integer");
                if (st == scan_out_of_range)
                    reject("clause weight " + quoted(in_.token) + " does not fit in 64 bits (it must be below 2^63)");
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
                scan_status st = scan_integer(&in_, &l);
                if (st == scan_end) {
                    if (in_.line_start && in_.line > 1) in_.line--;
                    reject("the file ends inside a clause entry: its terminating 0 is missing");
                }
                if (st != scan_ok) reject_token(st, "a literal or 0");
                if (l == 0) break;
                if (l > INT32_MAX || l < -int64_t(INT32_MAX))
                    reject("literal " + std::to_string(l) + " is out of range (variables go up to 2147483647)");
                const int64_t v = l < 0 ? -l : l;
                if (v > max_var) {
                    if (!fits_in_memory(v, count))
                        fail(wcnf_read_status::too_large,
                             "line " + std::to_string(in_.line) + " (clause entry " + std::to_string(entry_) +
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
    return read_opened(open_input_source(memory_source(data, size)), sink, options);
}

}  // namespace quern
