// Trestle: runs QUERN on one instance with its output going into a result
// file in the working directory, then runs the exact solver akmaxsat on the
// same instance with the path of that result file. SIGTERM, SIGINT, SIGHUP
// and SIGQUIT are passed on to the stage that is running; once it has ended,
// the launcher ends as the signal would have ended it, without a next stage.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stage.h"

// Turns any text into one word that the POSIX shell takes literally: the text
// goes inside single quotes, where nothing is special, and every single quote
// of the text becomes '\'' (close, an escaped quote, reopen).
std::string shell_quote(const std::string& text) {
    std::string word = "'";
    for (char ch : text) {
        if (ch == '\'')
            word += "'\\''";
        else
            word += ch;
    }
    word += "'";
    return word;
}

// True when path names an executable file (not a directory).
bool is_executable_file(const std::string& path) {
    struct stat info;
    if (access(path.c_str(), X_OK) != 0) return false;
    if (stat(path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode);
}

// The folder that holds the running executable, or "" when it cannot be told.
std::string own_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (length < 0) return "";
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);  // the link may have been cut short
    }
    size_t slash = buffer.rfind('/');
    if (slash == std::string::npos) return "";
    return buffer.substr(0, slash + 1);
}

// The shell word that starts the program called name: the one in the working
// directory when there is one, else the one beside this executable, else the
// working-directory name all the same (the shell then reports it missing).
std::string program_word(const std::string& name) {
    std::string local = "./" + name;
    if (is_executable_file(local)) return local;
    std::string folder = own_directory();
    if (!folder.empty() && is_executable_file(folder + name)) return shell_quote(folder + name);
    return local;
}

// Exit status when the command line is refused (255 to the shell).
const int exit_refused = -1;

// Exit status when the launcher's own output could not be written (a full
// disk, a closed pipe). QUERN ends with the same status when it could not
// write the result file.
const int exit_output_lost = 74;

// The errno of the first failed write to standard output, or 0.
int output_write_error = 0;

void flush_output() {
    if ((fflush(stdout) != 0 || ferror(stdout)) && output_write_error == 0)
        output_write_error = errno != 0 ? errno : EIO;
}

// Runs one stage and waits for it; writes a "c " line when the command could
// not run or was ended by a signal. A program's own exit status is its
// business and is not reported.
void run_stage(const char* name, const std::string& command) {
    printf("c start %s\n", name);
    flush_output();
    stage_outcome outcome = run_stage_command(command);
    int status = outcome.wait_status;
    printf("c stop %s\n", name);
    if (!outcome.started) {
        printf("c %s could not be run (no shell could be started)\n", name);
    } else if (WIFSIGNALED(status)) {
        printf("c %s was killed by signal %d\n", name, WTERMSIG(status));
    } else if (WIFEXITED(status)) {
        int shell_status = WEXITSTATUS(status);
        if (shell_status == exit_output_lost && std::string(name) == "QUERN")
            printf("c QUERN could not write the result file\n");
        else if (shell_status == 127)
            printf("c %s could not be run (shell status 127: program not found)\n", name);
        else if (shell_status == 126)
            printf("c %s could not be run (shell status 126: program not executable)\n", name);
        else if (shell_status > shell_signal_base && shell_status <= shell_signal_base + highest_signal)
            printf("c %s was killed by signal %d (shell status %d)\n", name, shell_status - shell_signal_base,
                   shell_status);
    }
    flush_output();
}

// After a stop signal: no further stage; the launcher ends as the signal
// would have ended it.
void end_if_stopped() {
    int signal_number = stop_signal_received();
    if (signal_number == 0) return;
    printf("c stopped by signal %d\n", signal_number);
    flush_output();
    end_by_signal(signal_number);
}

// The stop signals are held before anything else of the launcher runs:
// from its preinit array, which the C library calls before every static
// constructor and before main. A stop signal that arrives earlier, while
// the kernel and the C library are still starting the launcher, ends it by
// the signal's default action.
static void hold_signals_first(int, char**, char**) { hold_launcher_signals(); }
__attribute__((section(".preinit_array"), used)) static void (*const signals_first)(int, char**,
                                                                                    char**) = hold_signals_first;

int main(int argc, char* argv[]) {
    printf("c This is the Trestle solver, Version: MAXSAT EVALUATION 2015\n");
    printf("c Many thanks to the akmaxsat team!\n");
    if (argc != 2) {
        printf("c Usage: %s <instance>\n", argc > 0 && argv[0] ? argv[0] : "Trestle");
        return exit_refused;
    }
    int32_t process_id = static_cast<int32_t>(getpid());
    int32_t start_time = static_cast<int32_t>(time(nullptr));
    std::string process_id_text = std::to_string(process_id);
    std::string time_text = std::to_string(start_time);

    std::string instance_word = shell_quote(argv[1]);
    std::string result_file = "quern_res_" + process_id_text + "_" + time_text;

    std::string command = program_word("QUERN") + " " + instance_word + " 1 10 > ./" + result_file;
    end_if_stopped();
    run_stage("QUERN", command);
    end_if_stopped();

    command = program_word("akmaxsat") + " " + instance_word + " ./" + result_file;
    run_stage("akmaxsat", command);
    end_if_stopped();
    if (output_write_error != 0) {
        fprintf(stderr, "c error: cannot write the output: %s\n", strerror(output_write_error));
        return exit_output_lost;
    }
    return 0;
}
