/*
 * Runs a program under a watchdog, with a signal to send it if wanted, and feeds a FIFO from a
 * background thread. That thread waits for a reader, writes the head and then the chunks, and ends
 * early once done_ is set or a write fails. SIGPIPE must be ignored in this process, or a write
 * after the reader has gone kills it.
 */
#include "watched_run.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace keystone_test {

test_support::run_result run_watched(const std::string& program, const std::string& dir,
                                     const std::vector<std::string>& args, std::chrono::milliseconds signal_after,
                                     int signal_number, std::chrono::milliseconds watchdog) {
    test_support::run_options options;
    options.args = args;
    options.cwd = dir;
    options.signal_number = signal_number;
    options.signal_after = signal_after;
    options.signal_when_handled = true;
    options.time_limit = watchdog;
    return test_support::run_program(program, options);
}

FifoWriter::FifoWriter(const std::string& path, std::string head, std::string chunk, long chunks,
                       std::chrono::milliseconds pause, bool keep_open)
    : thread_([=] { write_all(path, head, chunk, chunks, pause, keep_open); }) {}

FifoWriter::~FifoWriter() { stop(); }

// May run twice, as the destructor calls it too: the second call finds no thread to join.
void FifoWriter::stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

void FifoWriter::write_all(const std::string& path, const std::string& head, const std::string& chunk, long chunks,
                           std::chrono::milliseconds pause, bool keep_open) {
    int fd = -1;
    // Non-blocking, so that stop() can end the wait even if no reader ever comes.
    while (!done_ && (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // ENXIO until the reader is there
    if (fd < 0) return;
    // Back to blocking writes: on a full pipe, EAGAIN would look to send() like a reader that has
    // gone.
    fcntl(fd, F_SETFL, 0);
    if (send(fd, head)) {
        for (long i = 0; i < chunks && !done_; ++i) {
            if (!send(fd, chunk)) break;
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
    }
    while (keep_open && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    close(fd);
}

// False once the reader has closed its end.
bool FifoWriter::send(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size() && !done_) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

}  // namespace keystone_test
