#include "output.h"

#include <cerrno>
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

void Output::flush() {
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        if (write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
    }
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
    flush();
}

void Output::new_cost(Weight cost) {
    StopSignalsHeld held;
    std::fprintf(out_, "o %lld\n", static_cast<long long>(cost));
    flush();
}

// Nothing is allocated once the "s" line is out: the "v" line goes out in
// pieces from a buffer on the stack, so that a solver short of memory never
// claims a solution it then fails to write.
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
    if (best && (status == Status::optimum || status == Status::satisfiable)) {
        char piece[4096];
        size_t used = 0;
        piece[used++] = 'v';
        piece[used++] = ' ';
        for (size_t v = 1; v < best->size(); ++v) {
            piece[used++] = (*best)[v] ? '1' : '0';
            if (used == sizeof piece) {
                std::fwrite(piece, 1, used, out_);
                used = 0;
            }
        }
        piece[used++] = '\n';
        std::fwrite(piece, 1, used, out_);
    }
    flush();
}

}  // namespace keystone
