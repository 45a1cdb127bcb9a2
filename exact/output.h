// What the exact solver writes on standard output: "c " comments, an "o"
// line per better solution, and at the end the "s" line and the "v" line.
#ifndef KEYSTONE_OUTPUT_H
#define KEYSTONE_OUTPUT_H

#include <cstdio>
#include <string>

#include "instance.h"
#include "search_listener.h"

namespace keystone {

enum class Status { optimum, satisfiable, unsatisfiable, unknown };

// Exit status that goes with a final status: 30, 10, 20 or 0.
int exit_code(Status status);

class Output : public SearchListener {
public:
    Output(std::FILE* out, bool quiet) : out_(out), quiet_(quiet) {}

    bool quiet() const { return quiet_; }
    // comment(): a comment line, left out in quiet mode.
    // A comment line written even in quiet mode (errors, usage).
    void message(const std::string& text);
    // "o COST", flushed at once so that it survives a kill.
    void new_cost(Weight cost);

    void new_solution(Weight cost, const Assignment&) override { new_cost(cost); }
    bool wants_comments() const override { return !quiet_; }
    void comment(const std::string& text) override;
    void warning(const std::string& text) override { message(text); }
    // The "s" line and, with a solution, the "v" line; then a flush.
    void finish(Status status, const Assignment* best);

    // The errno of the first write that failed (a full disk, a closed pipe),
    // 0 while every line has gone out.
    int write_error() const { return write_error_; }

private:
    // Flushes, and notes a failure of this or any earlier write.
    void flush();

    std::FILE* out_;
    bool quiet_;
    int write_error_ = 0;
};

}  // namespace keystone

#endif
