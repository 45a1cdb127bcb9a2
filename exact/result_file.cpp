#include "result_file.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace keystone {

namespace {

struct ResultLine {
    long long cost = 0;
    std::string bits;
};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Parses a signed decimal integer ending at a single blank; advances pos.
bool take_integer(const std::string& line, size_t& pos, long long* out) {
    size_t start = pos;
    if (pos < line.size() && line[pos] == '-') ++pos;
    size_t digits = pos;
    while (pos < line.size() && is_digit(line[pos])) ++pos;
    if (pos == digits || pos >= line.size() || line[pos] != ' ') return false;
    std::string text = line.substr(start, pos - start);
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    *out = v;
    ++pos;  // the blank
    return true;
}

// "TRY 0 COST BITS" with single blanks, BITS made of '0' and '1' only
// (possibly none).
bool parse_result_line(std::string line, ResultLine* out) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    long long try_number = 0, zero = 0, cost = 0;
    if (!take_integer(line, pos, &try_number)) return false;
    if (!take_integer(line, pos, &zero) || zero != 0) return false;
    if (!take_integer(line, pos, &cost)) return false;
    for (size_t i = pos; i < line.size(); ++i)
        if (line[i] != '0' && line[i] != '1') return false;
    out->cost = cost;
    out->bits = line.substr(pos);
    return true;
}

StartingSolution refuse(std::string why) {
    StartingSolution s;
    s.note = "result file not used: " + why;
    return s;
}

StartingSolution check_stream(std::istream& in, const Instance& instance) {
    std::string line;
    if (!std::getline(in, line)) return refuse("it is empty");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "# QUERN") return refuse("it is not a QUERN result file");
    ResultLine last;
    bool found = false;
    while (std::getline(in, line)) {
        ResultLine r;
        if (parse_result_line(line, &r)) {
            last = std::move(r);
            found = true;
        }
    }
    if (in.bad()) return refuse("read error");
    if (!found) return refuse("it holds no result line");
    if (last.bits.size() != size_t(instance.num_vars))
        return refuse("its assignment has " + std::to_string(last.bits.size()) + " values for " +
                      std::to_string(instance.num_vars) + " variables");
    Assignment values(size_t(instance.num_vars) + 1, 0);
    bool all_zero = true;
    for (size_t i = 0; i < last.bits.size(); ++i) {
        values[i + 1] = char(last.bits[i] == '1');
        if (values[i + 1]) all_zero = false;
    }
    std::optional<Weight> cost = instance.cost_of(values);
    if (!cost) {
        if (all_zero) return refuse("QUERN recorded no feasible assignment");
        return refuse("its assignment falsifies a hard clause");
    }
    if (*cost != last.cost)
        return refuse("it claims cost " + std::to_string(last.cost) + " but the assignment costs " +
                      std::to_string(*cost));
    StartingSolution s;
    s.accepted = true;
    s.values = std::move(values);
    s.cost = *cost;
    return s;
}

}  // namespace

StartingSolution read_result_file(const std::string& path, const Instance& instance) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return refuse("cannot open it");
    return check_stream(in, instance);
}

StartingSolution check_result_text(const std::string& text, const Instance& instance) {
    std::istringstream in(text);
    return check_stream(in, instance);
}

}  // namespace keystone
