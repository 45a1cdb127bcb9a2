/*
 * Turns a search's events and its final status into prefixed text lines on the caller's stream,
 * flushing before each writer returns. comment() filters on the quiet flag and hands over to
 * message(), while cost lines and the final lines ignore that flag.
 */
#include "output.h"

#include <string>

#include "stop.h"

namespace keystone {

int exit_code(Status status) {
    switch (status) {
    case Status::optimum: return 30;
    case Status::satisfiable: return 10;
    case Status::unsatisfiable: return 20;
    case Status::unknown: break;
    }
    return 0;
}

void Output::comment(const std::string& text) {
    if (!quiet_) message(text);
}

// Every write holds the stop signals back (see StopSignalsHeld): a line cut
// short by EINTR on a pipe would be lost.
void Output::message(const std::string& text) {
    StopSignalsHeld held;
    std::fputs("c ", out_);
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Output::new_cost(Weight cost) {
    StopSignalsHeld held;
    std::fprintf(out_, "o %lld\n", static_cast<long long>(cost));
    std::fflush(out_);
}

void Output::finish(Status status, const Assignment* best) {
    StopSignalsHeld held;
    const char* word = "UNKNOWN";
    switch (status) {
    case Status::optimum: word = "OPTIMUM FOUND"; break;
    case Status::satisfiable: word = "SATISFIABLE"; break;
    case Status::unsatisfiable: word = "UNSATISFIABLE"; break;
    case Status::unknown: break;
    }
    std::fprintf(out_, "s %s\n", word);
    // best may be null, or come with a status that claims no solution; no "v" line is written
    // then.
    if (best && (status == Status::optimum || status == Status::satisfiable)) {
        std::string line = "v ";
        line.reserve(best->size() + 2);
        // Index 0 is unused: values 1, 0, 1 for three variables have size 4 and give "v 101",
        // which with its line feed fills the 6 reserved characters.
        for (size_t v = 1; v < best->size(); ++v) line += (*best)[v] ? '1' : '0';
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out_);
    }
    std::fflush(out_);
}

}  // namespace keystone
