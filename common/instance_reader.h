// The instance reader of every program: opens the input (file, pipe,
// standard input, gzip / xz / bzip2 / zstd stream), tells the format apart,
// applies the header and entry rules, and hands each clause entry to a
// consumer that the program supplies. A malformed input is reported as a
// value (one message naming the line and the entry), never by ending the
// process. Messages are bare text: the program prints them after its own
// "c error: " (or whatever its output rules ask for).
//
// Formats:
// - DIMACS CNF / WCNF with a "p" line: lines before the first line that
//   begins with "p" are skipped; "p FORMAT VARS CLAUSES [TOP]"; then exactly
//   CLAUSES entries ([weight] literals 0; weighted unless the header has two
//   counts and the format word "cnf"). A clause is hard when its weight
//   equals TOP (-1 without a TOP field).
// - The 2022 WCNF format: no "p" line; "h lits 0" is a hard clause and
//   "W lits 0" a soft clause of weight 1 <= W < 2^63. It reads exactly like
//   the old-format file "p wcnf V N T" with the same entries, where V is the
//   largest variable, N the number of entries and T the soft weights' sum
//   plus 1.
// The first line that is neither blank nor a comment decides: "p" at its
// start means the old format, "h" or a digit (or a sign) as its first
// non-blank character the 2022 format; any other line is skipped as an
// old-format preamble line.
#ifndef COMMON_INSTANCE_READER_H
#define COMMON_INSTANCE_READER_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_source.h"

namespace quern {

enum class wcnf_format { dimacs, wcnf2022 };

// What the consumer learns before the first entry. For a 2022 file the
// values are those of the equivalent "p wcnf" header.
struct wcnf_instance_header {
    wcnf_format format = wcnf_format::dimacs;
    int fields = 0;           // fields of the "p" line converted (5 for a 2022 file)
    std::string format_word;  // second field of the "p" line ("wcnf" for a 2022 file)
    int32_t num_vars = 0;
    int32_t num_clauses = 0;  // entries that follow
    int64_t top = -1;         // top weight; -1 when the header has none
    bool weighted = true;     // every entry begins with a weight
};

// The program's side of reading: builds its own formula from the entries.
class wcnf_sink {
public:
    virtual ~wcnf_sink() = default;
    // Called once, before the first entry. Returning false refuses the
    // instance; *why is then the message (bare, like the reader's own).
    virtual bool begin(const wcnf_instance_header& header, std::string* why) = 0;
    // One clause entry in file order: its weight as read (1 when entries
    // carry none; the top weight for a 2022 hard clause), whether it is hard
    // (weight equal to the top weight), and its literals exactly as read
    // (repeats and tautologies included). The literals are in range.
    virtual bool clause(int64_t weight, bool hard, const int32_t* lits, size_t count, std::string* why) = 0;
};

// Where programs legitimately differ.
struct wcnf_read_options {
    // Refuse soft clauses of weight <= 0 (they mean nothing to an exact
    // solver); otherwise they are taken as read.
    bool refuse_nonpositive_soft = false;
    // Largest allowed sum of the absolute values of the soft weights.
    int64_t max_soft_magnitude = INT64_MAX - 1;
    // What the program allocates per variable and per clause once it knows
    // the counts, and whatever the counts: an instance whose arrays would
    // not fit in the machine's memory is refused before anything is
    // allocated for it.
    uint64_t bytes_per_var = 0;
    uint64_t bytes_per_clause = 0;
    uint64_t bytes_fixed = 0;
    // From this many declared entries on (-1: never), the entries of an
    // old-format file are handed to the consumer on a second thread while
    // this one parses the rest. The consumer's calls still come one at a
    // time and in file order, begin is called on the calling thread, and
    // every call has returned when the read does; the outcome is the same.
    int64_t consumer_thread_min_entries = -1;
    // Reading ends (status stopped) soon after *stop_flag becomes nonzero.
    const volatile std::sig_atomic_t* stop_flag = nullptr;
    // Strict reading refuses what the default reading takes in a way of its
    // own, so that a program never answers for a file it has misread:
    // - before the header (or the first 2022 entry), a line that is neither
    //   blank nor a comment, which the default skips as preamble;
    // - a header that is not word for word "p cnf VARS CLAUSES" or
    //   "p wcnf VARS CLAUSES [TOP]": another first word ("pcnf"), another
    //   format word ("sat", "CNF"), a count that is missing or not an
    //   integer, a word after the last field (the default converts what it
    //   can, as C's scanf does, and takes a missing count as 0);
    // - anything but blanks and comment lines after the declared entries,
    //   which the default never reads.
    // A 2022 file is read to its end either way.
    bool strict = false;
};

enum class wcnf_read_status {
    ok,
    cannot_open,  // open() failed: os_error says why
    malformed,    // the input breaks the format, or a limit
    too_large,    // the arrays for its counts would not fit in memory, or memory ran out
    refused,      // the consumer refused it (its message)
    stopped       // a stop was requested
};

struct wcnf_read_result {
    wcnf_read_status status = wcnf_read_status::ok;
    std::string message;   // one line of bare text (no "c error: "); empty when ok
    std::string os_error;  // for cannot_open
    stream_kind compression = stream_kind::text;
    wcnf_format format = wcnf_format::dimacs;
    bool ok() const { return status == wcnf_read_status::ok; }
};

// Text as the reader's messages show a word of the input: in double quotes,
// every byte that is not printable ASCII as '?', and cut to max_shown
// characters (then followed by "...").
std::string wcnf_quoted(const std::string& text, size_t max_shown = SIZE_MAX);

// Test aid: makes the memory check use this many bytes instead of the
// machine's physical memory (0 restores it). Fuzz targets use it to run
// large headers through the check without allocating gigabytes.
void wcnf_set_memory_ceiling_for_testing(uint64_t bytes);

// Whether a program's arrays for this many variables and clauses, at the
// options' bytes per variable and per clause, fit in the machine's memory:
// the check the reader makes before it allocates anything for them.
bool wcnf_fits_in_memory(long long vars, long long clauses, const wcnf_read_options& options);

// Reads the instance at path. The path "-" is not special here: a program
// that takes it for standard input calls read_wcnf_descriptor(0, ...).
wcnf_read_result read_wcnf_path(const char* path, wcnf_sink& sink, const wcnf_read_options& options);
// Reads from an open descriptor, which it closes.
wcnf_read_result read_wcnf_descriptor(int fd, wcnf_sink& sink, const wcnf_read_options& options);
// Reads bytes in memory (tests, fuzz targets); compressed bytes work too.
wcnf_read_result read_wcnf_memory(const char* data, size_t size, wcnf_sink& sink, const wcnf_read_options& options);

}  // namespace quern

#endif
