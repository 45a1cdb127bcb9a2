// wcnf-check INSTANCE ASSIGNMENT_FILE
//
// Reads a MaxSAT instance (any format and compression the common reader
// takes) and an assignment, and prints the cost of the assignment (the total
// weight of the soft clauses it falsifies) or "infeasible" when it falsifies
// a hard clause. It trusts nothing a solver said: the cost is recomputed
// here from the clauses as read. A first comment line gives the instance's
// size and top weight ("c variables N clauses M top T"), which tells the
// caller what a solver's "nothing found" line looks like.
//
// The assignment is either one 0/1 character per variable, variable 1 first,
// or a list of DIMACS literals (a variable left out is false); blanks, line
// breaks, "v" words and "c " comment lines are ignored.
//
// Exit status: 0 with a cost, 1 with "infeasible", 255 with one "c error:"
// line when the instance or the assignment cannot be used.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "instance_reader.h"

namespace {

const int exit_error = 255;

// The clauses as read, in one flat literal array: clause i holds
// lits[start[i] .. start[i + 1]).
struct clause_store : wcnf_sink {
    int32_t num_vars = 0;
    int64_t top = -1;
    std::vector<int32_t> lits;
    std::vector<size_t> start{0};
    std::vector<int64_t> weight;
    std::vector<char> hard;

    bool begin(const wcnf_instance_header& header, std::string*) override {
        num_vars = header.num_vars;
        top = header.top;
        return true;
    }
    bool clause(int64_t w, bool is_hard, const int32_t* l, size_t count, std::string*) override {
        lits.insert(lits.end(), l, l + count);
        start.push_back(lits.size());
        weight.push_back(w);
        hard.push_back(is_hard);
        return true;
    }
    size_t size() const { return weight.size(); }
};

using assignment = std::vector<char>;  // [v]: 0 or 1 for v >= 1; false beyond its end

int fail(const std::string& what) {
    std::printf("c error: %s\n", what.c_str());
    std::fflush(stdout);
    return exit_error;
}

// Whole content of a file, or false with errno's text in *why.
bool slurp(const char* path, std::string* text, std::string* why) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    bool ok = !std::ferror(f);
    if (!ok) *why = std::strerror(errno);
    std::fclose(f);
    return ok;
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

// The words of the assignment file, without comment lines and "v" words.
// Any byte but a blank or a line feed belongs to a word (a NUL too, which
// makes the word unusable).
std::vector<std::string> assignment_words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    bool line_start = true;
    while (i < text.size()) {
        char ch = text[i];
        if (ch == '\n') {
            line_start = true;
            ++i;
        } else if (is_blank(ch)) {
            ++i;
        } else if (line_start && ch == 'c' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n')) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else {
            size_t start = i;
            while (i < text.size() && text[i] != '\n' && !is_blank(text[i])) ++i;
            std::string word = text.substr(start, i - start);
            if (word != "v") words.push_back(word);
            line_start = false;
        }
    }
    return words;
}

bool all_bits(const std::vector<std::string>& words) {
    for (const std::string& w : words)
        for (char ch : w)
            if (ch != '0' && ch != '1') return false;
    return true;
}

std::string shown(const std::string& word) {
    std::string out;
    for (char ch : word.substr(0, 40)) out += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
    return out;
}

// Fills values from the words, or returns the reason it cannot. A single
// word of 0/1 characters (or several, joined) is a bit string when its
// length matches; anything else is read as literals. values covers the
// variables the assignment names (all of them for a bit string, up to the
// largest one of a literal list); a variable beyond it is false, so an
// instance that names a huge variable costs no memory for the variables it
// leaves out.
std::string read_assignment(const std::vector<std::string>& words, int num_vars, assignment* values) {
    values->assign(1, 0);
    bool bits = all_bits(words);
    if (bits) {
        std::string joined;
        for (const std::string& w : words) joined += w;
        // "1 0" style lists of literals over one variable read the same as
        // bits only when they are one word; several short words are literals.
        if (words.size() <= 1 || joined.size() == size_t(num_vars)) {
            if (joined.size() != size_t(num_vars))
                return "the assignment has " + std::to_string(joined.size()) + " values, the instance has " +
                       std::to_string(num_vars) + " variables";
            values->assign(size_t(num_vars) + 1, 0);
            for (int v = 1; v <= num_vars; ++v) (*values)[size_t(v)] = joined[size_t(v - 1)] == '1';
            return "";
        }
    }
    // 0 not named, 1 false, 2 true
    assignment named(1, 0);
    bool ended = false;
    for (const std::string& w : words) {
        if (ended) return "text after the terminating 0 of the literal list: '" + shown(w) + "'";
        char* end = nullptr;
        errno = 0;
        long long lit = std::strtoll(w.c_str(), &end, 10);
        if (w.empty() || end != w.c_str() + w.size() || errno == ERANGE)
            return "'" + shown(w) + "' is neither a 0/1 string nor a literal";
        if (lit == 0) {
            ended = true;
            continue;
        }
        long long var = lit < 0 ? -lit : lit;
        if (var > num_vars)
            return "literal " + std::to_string(lit) + " names a variable above the instance's " +
                   std::to_string(num_vars);
        if (size_t(var) >= named.size()) named.resize(size_t(var) + 1, 0);
        const char value = lit > 0 ? 2 : 1;
        if (named[size_t(var)] != 0 && named[size_t(var)] != value)
            return "variable " + std::to_string(var) + " is given both values";
        named[size_t(var)] = value;
    }
    for (char& v : named) v = v == 2;
    values->swap(named);
    return "";
}

bool satisfied(const clause_store& f, size_t c, const assignment& values) {
    for (size_t k = f.start[c]; k < f.start[c + 1]; ++k) {
        int64_t lit = f.lits[k];
        const size_t var = size_t(lit < 0 ? -lit : lit);
        bool value = var < values.size() && values[var] != 0;
        if (value == (lit > 0)) return true;
    }
    return false;
}

}  // namespace

static int check(int argc, char** argv) {
    if (argc != 3) {
        std::printf("c usage: %s INSTANCE ASSIGNMENT_FILE\n", argc > 0 ? argv[0] : "wcnf-check");
        return exit_error;
    }
    clause_store f;
    // Weights are taken as read, as QUERN takes them, and may add up to the
    // largest 64-bit value, as keystone allows: every cost still fits.
    wcnf_read_options options;
    options.max_soft_magnitude = INT64_MAX;
    // A cost is only as good as the reading of the file: a file that reads
    // two ways (a header with a missing count, more entries than declared)
    // is refused.
    options.strict = true;
    wcnf_read_result read = read_wcnf_path(argv[1], f, options);
    if (!read.ok()) {
        std::string why = read.message;
        if (why.empty()) why = read.os_error.empty() ? "cannot be read" : "cannot open: " + read.os_error;
        return fail("instance " + std::string(argv[1]) + ": " + why);
    }

    std::string text, why;
    if (!slurp(argv[2], &text, &why)) return fail("cannot read the assignment " + std::string(argv[2]) + ": " + why);
    assignment values;
    std::string problem = read_assignment(assignment_words(text), f.num_vars, &values);
    if (!problem.empty()) return fail(problem);

    std::printf("c variables %d clauses %zu top %lld\n", f.num_vars, f.size(), static_cast<long long>(f.top));
    for (size_t c = 0; c < f.size(); ++c) {
        if (f.hard[c] && !satisfied(f, c, values)) {
            std::printf("c hard clause at entry %zu of %zu is falsified\ninfeasible\n", c + 1, f.size());
            return 1;
        }
    }
    // The reader bounds the sum of the soft weights' absolute values below
    // 2^63, so this sum cannot overflow.
    int64_t cost = 0;
    for (size_t c = 0; c < f.size(); ++c)
        if (!f.hard[c] && !satisfied(f, c, values)) cost += f.weight[c];
    std::printf("%lld\n", static_cast<long long>(cost));
    return 0;
}

int main(int argc, char** argv) {
    try {
        return check(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to check this assignment");
    }
}
