// Running a built program under watch, for the tests of stopping and of
// hostile input: a watchdog kills it when it does not end (its time and peak
// memory are measured by the test support library), and a FIFO writer
// thread feeds it input that may be slow, endless or larger than any test
// file should be.
#ifndef KEYSTONE_TEST_WATCHED_RUN_H
#define KEYSTONE_TEST_WATCHED_RUN_H

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace keystone_test {

// Runs program with args in folder dir (the signals at their defaults);
// sends signal_number after signal_after when it is nonzero, as soon as the
// program has a handler for it; kills the program with SIGKILL after
// watchdog (timed_out then holds).
test_support::run_result run_watched(const std::string& program, const std::string& dir,
                                     const std::vector<std::string>& args,
                                     std::chrono::milliseconds signal_after = std::chrono::milliseconds(0),
                                     int signal_number = 0,
                                     std::chrono::milliseconds watchdog = std::chrono::seconds(20));

// Writes into a FIFO from a thread: opens it once a reader has opened it,
// writes head, then chunk over and over (pausing between chunks) until
// `chunks` have gone, the reader has gone, or stop() is called. With
// keep_open it then holds its end open, sending nothing, until stop().
// SIGPIPE must be ignored by the test process.
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::string head, std::string chunk, long chunks,
               std::chrono::milliseconds pause, bool keep_open = false);
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;
    void stop();

private:
    void write_all(const std::string& path, const std::string& head, const std::string& chunk, long chunks,
                   std::chrono::milliseconds pause, bool keep_open);
    bool send(int fd, const std::string& text);

    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace keystone_test

#endif
