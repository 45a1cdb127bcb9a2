#include "result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace keystone {

namespace {

// Enough of the first line to tell "# QUERN" and "# QUERN\r" from longer lines.
const std::size_t header_keep = 9;

StartingSolution refuse(std::string why) {
    StartingSolution s;
    s.note = "result file not used: " + why;
    return s;
}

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

ResultFileScanner::ResultFileScanner(int num_vars)
    : num_vars_(num_vars > 0 ? std::size_t(num_vars) : 0), line_(num_vars_) {}

void ResultFileScanner::feed(const char* data, std::size_t size) {
    if (size > 0) any_byte_ = true;
    std::size_t i = 0;
    while (i < size) {
        const void* found = std::memchr(data + i, '\n', size - i);
        const std::size_t end = found ? std::size_t(static_cast<const char*>(found) - data) : size;
        if (end > i) {
            line_started_ = true;
            if (!header_done_) {
                const std::size_t room = header_.size() < header_keep ? header_keep - header_.size() : 0;
                header_.append(data + i, std::min(end - i, room));
            } else if (line_.still_possible()) {
                // The rest of a refused line is skipped without a look.
                line_.feed(data + i, end - i);
            }
        }
        i = end;
        if (found) {
            end_line();
            ++i;
        }
    }
}

void ResultFileScanner::end_line() {
    if (!header_done_) {
        header_done_ = true;
        header_ok_ = quern::is_quern_header(header_);
    } else if (line_.complete()) {
        last_cost_ = line_.cost();
        last_bit_count_ = line_.bit_count();
        line_.swap_bits(last_bits_);
        found_ = true;
    }
    line_started_ = false;
    line_.reset();
}

StartingSolution ResultFileScanner::finish(const Instance& instance) {
    if (line_started_) end_line();  // a last line without its line feed
    if (!any_byte_) return refuse("it is empty");
    if (!header_ok_) return refuse("it is not a QUERN result file");
    if (!found_) return refuse("it holds no result line");
    if (last_bit_count_ != std::uint64_t(instance.num_vars))
        return refuse("its assignment has " + std::to_string(last_bit_count_) + " values for " +
                      std::to_string(instance.num_vars) + " variables");
    Assignment values(size_t(instance.num_vars) + 1, 0);
    bool all_zero = true;
    for (size_t i = 0; i < last_bits_.size(); ++i) {
        values[i + 1] = char(last_bits_[i] == '1');
        if (values[i + 1]) all_zero = false;
    }
    std::optional<Weight> cost = instance.cost_of(values);
    if (!cost) {
        if (all_zero) return refuse("QUERN recorded no feasible assignment");
        return refuse("its assignment falsifies a hard clause");
    }
    if (*cost != last_cost_)
        return refuse("it claims cost " + std::to_string(last_cost_) + " but the assignment costs " +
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
