/*
 * Decides whether an earlier QUERN result can serve as a starting solution for an instance. A file
 * read in pieces and a text held in memory both go through ResultFileScanner: feed() takes the
 * bytes, then finish() gives the verdict. The cost is recomputed from the instance and must match
 * the claimed one. A refusal is returned as a StartingSolution with a note, not thrown.
 */
#include "result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace keystone {

namespace {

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
    // A copy would close the same descriptor a second time.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool stop_raised(const volatile std::sig_atomic_t* stop_flag) { return stop_flag && *stop_flag; }

}  // namespace

// A negative count becomes 0, since the cast would turn it into a huge limit.
ResultFileScanner::ResultFileScanner(int num_vars) : output_(num_vars > 0 ? std::size_t(num_vars) : 0) {}

void ResultFileScanner::feed(const char* data, std::size_t size) { output_.feed(data, size); }

StartingSolution ResultFileScanner::finish(const Instance& instance) {
    output_.finish();
    if (!output_.any_byte()) return refuse("it is empty");
    if (!output_.header_ok()) return refuse("it is not a QUERN result file");
    if (!output_.found()) return refuse("it holds no result line");
    // Must precede the copy below: an overlong line is counted but not held in full, and values
    // has room for num_vars entries only. With 3 variables, bits 101 give values 0, 1, 0, 1, the
    // first unused.
    if (output_.bit_count() != std::uint64_t(instance.num_vars))
        return refuse("its assignment has " + std::to_string(output_.bit_count()) + " values for " +
                      std::to_string(instance.num_vars) + " variables");
    Assignment values(size_t(instance.num_vars) + 1, 0);
    bool all_zero = true;
    const std::string& bits = output_.bits();
    for (size_t i = 0; i < bits.size(); ++i) {
        values[i + 1] = char(bits[i] == '1');
        if (values[i + 1]) all_zero = false;
    }
    std::optional<Weight> cost = instance.cost_of(values);
    if (!cost) {
        // All zeros only changes the wording here; an all-zero assignment that meets the hard
        // clauses goes on to the cost check like any other.
        if (all_zero) return refuse("QUERN recorded no feasible assignment");
        return refuse("its assignment falsifies a hard clause");
    }
    if (*cost != output_.cost())
        return refuse("it claims cost " + std::to_string(output_.cost()) + " but the assignment costs " +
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
        // Tested before each attempt, so an open() interrupted by a signal comes back here and
        // sees a flag its handler raised.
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
            // Nothing was read, so the loop tests the flag again and resumes at the same place in
            // the file.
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
