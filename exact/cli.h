// The command line of keystone: options, the run itself and its exit status.
#ifndef KEYSTONE_CLI_H
#define KEYSTONE_CLI_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "oll_options.h"

namespace keystone {

// Exit status of a run that refused its input (command line, instance) or
// ran out of memory: one "c error:" line says why.
constexpr int exit_refused = 255;

struct CommandLine {
    std::string instance;
    std::string result_file;  // empty: none
    double time_limit = 0;    // seconds; 0: none
    bool quiet = false;
    bool help = false;
    OllOptions options;  // from --NAME=VALUE
};

// The parsed command line, or nothing with *error set to a one-line reason.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args, std::string* error);

// Runs the whole program; returns the process exit status.
int run_command_line(int argc, char** argv, std::FILE* out);

}  // namespace keystone

#endif
