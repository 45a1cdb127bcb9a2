#include "result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace keystone {

namespace {

const char* const header_line = "# QUERN";
const std::size_t header_length = 7;

StartingSolution refuse(std::string why) {
    StartingSolution s;
    s.note = "result file not used: " + why;
    return s;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool stop_raised(const volatile std::sig_atomic_t* stop_flag) { return stop_flag && *stop_flag; }

}  // namespace

ResultFileScanner::ResultFileScanner(int num_vars) : num_vars_(num_vars > 0 ? std::size_t(num_vars) : 0) {}

void ResultFileScanner::feed(const char* data, std::size_t size) {
    if (size > 0) any_byte_ = true;
    std::size_t i = 0;
    while (i < size) {
        if (header_done_ && !line_ok_) {
            // The rest of a refused line is skipped without a look.
            const void* end = std::memchr(data + i, '\n', size - i);
            if (!end) return;
            i = std::size_t(static_cast<const char*>(end) - data);
        } else if (header_done_ && field_ == 3 && !pending_cr_) {
            // A run of values: only the first num_vars of the line are kept.
            std::size_t start = i;
            while (i < size && (data[i] == '0' || data[i] == '1')) ++i;
            if (i > start) {
                std::uint64_t kept = current_.bit_count;
                current_.bit_count += i - start;
                if (kept < num_vars_)
                    current_.bits.append(data + start, std::min<std::uint64_t>(i - start, num_vars_ - kept));
                if (i == size) return;
            }
        }
        take(data[i++]);
    }
}

// A result line is "TRY 0 COST BITS": three decimal integers in the range of
// a signed 64-bit number, each followed by one blank, the second one zero,
// then '0' and '1' characters up to the line end. One '\r' may end the line.
void ResultFileScanner::take(char ch) {
    if (ch == '\n') {
        end_line();
        return;
    }
    line_started_ = true;
    if (!header_done_) {
        if (header_.size() <= header_length + 1) header_ += ch;
        return;
    }
    if (!line_ok_) return;
    if (pending_cr_) {  // the '\r' was not at the line end
        reject_line();
        return;
    }
    if (ch == '\r') {
        pending_cr_ = true;
        return;
    }
    if (field_ < 3) {
        if (ch == '-' && digits_ == 0 && !negative_) {
            negative_ = true;
        } else if (is_digit(ch)) {
            ++digits_;
            unsigned digit = unsigned(ch - '0');
            if (magnitude_ > (ULLONG_MAX - digit) / 10)
                out_of_range_ = true;
            else
                magnitude_ = magnitude_ * 10 + digit;
        } else if (ch == ' ') {
            if (!end_integer()) reject_line();
        } else {
            reject_line();
        }
        return;
    }
    if (ch != '0' && ch != '1') {
        reject_line();
        return;
    }
    ++current_.bit_count;
    if (current_.bit_count <= num_vars_) current_.bits += ch;
}

// Ends the integer field at a blank: false when it is no integer in range.
bool ResultFileScanner::end_integer() {
    if (digits_ == 0) return false;
    const unsigned long long limit = negative_ ? 1ULL << 63 : (1ULL << 63) - 1;
    if (out_of_range_ || magnitude_ > limit) return false;
    long long value = negative_ ? (magnitude_ == 1ULL << 63 ? LLONG_MIN : -static_cast<long long>(magnitude_))
                                : static_cast<long long>(magnitude_);
    if (field_ == 1 && value != 0) return false;
    if (field_ == 2) current_.cost = value;
    ++field_;
    negative_ = false;
    digits_ = 0;
    out_of_range_ = false;
    magnitude_ = 0;
    return true;
}

void ResultFileScanner::end_line() {
    if (!header_done_) {
        header_done_ = true;
        if (!header_.empty() && header_.back() == '\r') header_.pop_back();
        header_ok_ = header_ == header_line;
    } else if (line_ok_ && field_ == 3) {
        std::swap(last_, current_);
        found_ = true;
    }
    line_started_ = false;
    line_ok_ = true;
    pending_cr_ = false;
    field_ = 0;
    negative_ = false;
    digits_ = 0;
    out_of_range_ = false;
    magnitude_ = 0;
    current_.cost = 0;
    current_.bit_count = 0;
    current_.bits.clear();
}

StartingSolution ResultFileScanner::finish(const Instance& instance) {
    if (line_started_) end_line();  // a last line without its line feed
    if (!any_byte_) return refuse("it is empty");
    if (!header_ok_) return refuse("it is not a QUERN result file");
    if (!found_) return refuse("it holds no result line");
    if (last_.bit_count != std::uint64_t(instance.num_vars))
        return refuse("its assignment has " + std::to_string(last_.bit_count) + " values for " +
                      std::to_string(instance.num_vars) + " variables");
    Assignment values(size_t(instance.num_vars) + 1, 0);
    bool all_zero = true;
    for (size_t i = 0; i < last_.bits.size(); ++i) {
        values[i + 1] = char(last_.bits[i] == '1');
        if (values[i + 1]) all_zero = false;
    }
    std::optional<Weight> cost = instance.cost_of(values);
    if (!cost) {
        if (all_zero) return refuse("QUERN recorded no feasible assignment");
        return refuse("its assignment falsifies a hard clause");
    }
    if (*cost != last_.cost)
        return refuse("it claims cost " + std::to_string(last_.cost) + " but the assignment costs " +
                      std::to_string(*cost));
    StartingSolution s;
    s.accepted = true;
    s.values = std::move(values);
    s.cost = *cost;
    return s;
}

StartingSolution read_result_file(const std::string& path, const Instance& instance,
                                  const volatile std::sig_atomic_t* stop_flag) {
    const StartingSolution stopped = refuse("reading it was stopped");
    int fd;
    do {
        if (stop_raised(stop_flag)) return stopped;
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return refuse("cannot open it");
    FileDescriptor file(fd);

    ResultFileScanner scanner(instance.num_vars);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        if (stop_raised(stop_flag)) return stopped;
        ssize_t got = read(file.get(), buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return refuse(std::string("cannot read it (") + std::strerror(errno) + ")");
        }
        scanner.feed(buffer.data(), std::size_t(got));
    }
    return scanner.finish(instance);
}

StartingSolution check_result_text(const std::string& text, const Instance& instance) {
    ResultFileScanner scanner(instance.num_vars);
    scanner.feed(text.data(), text.size());
    return scanner.finish(instance);
}

}  // namespace keystone
