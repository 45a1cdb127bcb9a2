// Runs a built program with an exact argument vector and captures its
// standard output and exit status, for the end-to-end tests.
#ifndef TESTS_E2E_RUN_PROGRAM_H
#define TESTS_E2E_RUN_PROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct program_run {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string output;  // everything written to standard output
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh temporary folder; removed by the caller with remove_tree.
inline std::string make_temp_dir() {
    char pattern[] = "/tmp/quern_e2e_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "";
}

inline void remove_tree(const std::string& dir) {
    if (dir.rfind("/tmp/quern_e2e_", 0) != 0) return;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
}

// argv[0] is `program` unless `name` is given; standard input is the file
// stdin_path when one is given.
inline program_run run_program(const std::string& program, const std::vector<std::string>& args,
                               const std::string& name = "", const std::string& stdin_path = "") {
    program_run result;
    char out_pattern[] = "/tmp/quern_e2e_out_XXXXXX";
    int out_fd = mkstemp(out_pattern);
    if (out_fd < 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (!stdin_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);

    std::vector<std::string> words;
    words.push_back(name.empty() ? program : name);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int raw = 0;
        waitpid(pid, &raw, 0);
        if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    result.output = read_file(out_pattern);
    unlink(out_pattern);
    return result;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

#endif
