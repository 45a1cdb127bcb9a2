// The result file that QUERN leaves behind: a "# QUERN" line, then one line
// per try, "TRY 0 COST BITS" (read by the common reader of solver output).
// The last such line names the best assignment QUERN found; the exact
// solver starts from it only after checking it.
#ifndef KEYSTONE_RESULT_FILE_H
#define KEYSTONE_RESULT_FILE_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "instance.h"
#include "solver_output.h"

namespace keystone {

struct StartingSolution {
    bool accepted = false;
    Assignment values;  // when accepted: num_vars + 1 entries, index 0 unused
    Weight cost = 0;    // when accepted: the cost recomputed from the instance
    std::string note;   // when refused: why, as the text of one comment line
};

// Reads a result file as a stream of pieces of any size, keeping no more
// than the instance needs: the assignment of the last result line, at most
// num_vars values. Longer lines are counted, not held, and then refused.
class ResultFileScanner {
public:
    explicit ResultFileScanner(int num_vars);

    void feed(const char* data, std::size_t size);
    // The verdict once every byte has been fed.
    StartingSolution finish(const Instance& instance);

private:
    quern::quern_output_scanner output_;
};

// Reads the file at path and checks its last result line against the
// instance: the assignment must satisfy every hard clause and cost exactly
// what the line claims. Memory stays proportional to the instance whatever
// the file holds. With a stop flag, reading ends soon after it is raised,
// also while open() or read() is blocked (a FIFO without writer) when the
// signal handler does not restart them, and the file is then not used.
StartingSolution read_result_file(const std::string& path, const Instance& instance,
                                  const volatile std::sig_atomic_t* stop_flag = nullptr);

// The same for the file's content given as text.
StartingSolution check_result_text(const std::string& text, const Instance& instance);

}  // namespace keystone

#endif
