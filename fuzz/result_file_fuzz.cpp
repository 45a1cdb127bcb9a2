// Feeds arbitrary bytes to keystone as a QUERN result file for a fixed small
// instance. The streaming scanner reads the bytes three ways: whole, in
// pieces whose size the first byte chooses, and from a file descriptor; all
// three must give the verdict of a plain line-by-line reading of the same
// bytes, which holds every line in memory and is simple enough to trust.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "instance.h"
#include "result_file.h"

namespace {

using keystone::Assignment;
using keystone::Instance;
using keystone::StartingSolution;
using keystone::Weight;

// x1 v x2 hard; soft: -x1 (4), -x2 v x3 (3), x3 v -x1 (2); empty soft (1).
const char* const instance_text = "p wcnf 3 5 10\n10 1 2 0\n4 -1 0\n3 -2 3 0\n2 3 -1 0\n1 0\n";

// Parsed once, on the first call, and shared by all later inputs, since the text is constant.
const Instance& fixed_instance() {
    static const Instance instance = *keystone::read_instance_text(instance_text).instance;
    return instance;
}

// --- the line-by-line reading ----------------------------------------------

bool take_integer(const std::string& line, size_t& pos, long long* out) {
    // Reads an optional minus, digits and one space from pos on. Success leaves pos after the
    // space, at the next field; failure may leave it moved, so the caller has to give up on the
    // line.
    size_t start = pos;
    if (pos < line.size() && line[pos] == '-') ++pos;
    size_t digits = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    // The space is required even after the last number: "1 0 5" is refused, while "1 0 5 " passes
    // and leaves empty bits.
    if (pos == digits || pos >= line.size() || line[pos] != ' ') return false;
    std::string text = line.substr(start, pos - start);
    // strtoll does not reset errno on success, so an old ERANGE would look like an overflow here.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    *out = v;
    ++pos;
    return true;
}

// Takes the line by value so that the carriage return is cut from a copy. "1 0 7 101" gives cost 7
// and bits 101. The cost may be written even when the bits are then refused, so use the results
// only after true.
bool parse_result_line(std::string line, long long* cost, std::string* bits) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    long long try_number = 0, zero = 0;
    if (!take_integer(line, pos, &try_number)) return false;
    if (!take_integer(line, pos, &zero) || zero != 0) return false;
    if (!take_integer(line, pos, cost)) return false;
    for (size_t i = pos; i < line.size(); ++i)
        if (line[i] != '0' && line[i] != '1') return false;
    *bits = line.substr(pos);
    return true;
}

StartingSolution refuse(const std::string& why) {
    StartingSolution s;
    s.note = "result file not used: " + why;
    return s;
}

// Gives the reference verdict. The header comes first, then the last well-formed line counts and
// malformed ones are skipped. The order of the checks and their wording matter, because
// expect_same() compares the notes too.
StartingSolution line_by_line(const std::string& text, const Instance& instance) {
    std::istringstream in(text);
    std::string line;
    // Only a text without any bytes fails here; a lone newline yields an empty line and is refused
    // as a wrong header.
    if (!std::getline(in, line)) return refuse("it is empty");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "# QUERN") return refuse("it is not a QUERN result file");
    long long last_cost = 0;
    std::string last_bits;
    bool found = false;
    while (std::getline(in, line)) {
        long long cost;
        std::string bits;
        if (parse_result_line(line, &cost, &bits)) {
            last_cost = cost;
            last_bits = bits;
            found = true;
        }
    }
    if (!found) return refuse("it holds no result line");
    if (last_bits.size() != size_t(instance.num_vars))
        return refuse("its assignment has " + std::to_string(last_bits.size()) + " values for " +
                      std::to_string(instance.num_vars) + " variables");
    // Variables count from 1, so slot 0 stays unused: bits 101 set values[1] and values[3].
    Assignment values(size_t(instance.num_vars) + 1, 0);
    bool all_zero = true;
    for (size_t i = 0; i < last_bits.size(); ++i) {
        values[i + 1] = char(last_bits[i] == '1');
        if (values[i + 1]) all_zero = false;
    }
    std::optional<Weight> cost = instance.cost_of(values);
    if (!cost)
        return refuse(all_zero ? "QUERN recorded no feasible assignment" : "its assignment falsifies a hard clause");
    // For the fixed instance, 101 falsifies the soft clauses of weight 4 and 1, so a claimed cost
    // of 5 matches and 7 is refused.
    if (*cost != last_cost)
        return refuse("it claims cost " + std::to_string(last_cost) + " but the assignment costs " +
                      std::to_string(*cost));
    StartingSolution s;
    s.accepted = true;
    s.values = values;
    s.cost = *cost;
    return s;
}

// --- comparison --------------------------------------------------------------

void expect_same(const StartingSolution& expected, const StartingSolution& got, const char* how) {
    // The notes must match as well, so two refusals for different reasons count as a difference.
    if (expected.accepted == got.accepted && expected.note == got.note && expected.values == got.values &&
        expected.cost == got.cost)
        return;
    std::fprintf(stderr,
                 "verdicts differ (%s): expected '%s' (accepted %d, cost %lld), got '%s' (accepted %d, cost %lld)\n",
                 how, expected.note.c_str(), int(expected.accepted), static_cast<long long>(expected.cost),
                 got.note.c_str(), int(got.accepted), static_cast<long long>(got.cost));
    std::abort();
}

StartingSolution from_descriptor(const std::string& text, const Instance& instance) {
    int fd = memfd_create("result", 0);
    if (fd < 0) std::abort();
    size_t written = 0;
    while (written < text.size()) {
        // write() may take only part of the bytes, hence the loop. A failure aborts, since a
        // shortened file would look like a wrong verdict.
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) std::abort();
        written += size_t(n);
    }
    // The path leads through the open descriptor, so close it only after the read.
    StartingSolution s = keystone::read_result_file("/proc/self/fd/" + std::to_string(fd), instance);
    close(fd);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Gives 1 to 64, never 0, which would keep the feeding loop below from advancing. This byte is
    // not part of the text.
    const size_t piece = size_t(data[0] % 64) + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Instance& instance = fixed_instance();

    StartingSolution expected = line_by_line(text, instance);
    expect_same(expected, keystone::check_result_text(text, instance), "whole");

    // Small pieces can split the header, a number or a line ending, so the scanner has to carry
    // its state across feed() calls. An empty text feeds nothing and goes straight to finish().
    keystone::ResultFileScanner scanner(instance.num_vars);
    for (size_t at = 0; at < text.size(); at += piece)
        scanner.feed(text.data() + at, std::min(piece, text.size() - at));
    expect_same(expected, scanner.finish(instance), "in pieces");

    expect_same(expected, from_descriptor(text, instance), "from a descriptor");
    return 0;
}
