// Stopping Trestle: signals sent to the launcher (or to its whole process
// group, as a terminal's Ctrl-C does) reach the stage that is running, the
// launcher waits for that stage to end, and nothing of it is left running
// afterwards. The tests run the built launcher, QUERN and keystone (as
// akmaxsat) in a scratch folder, on an instance that keystone cannot finish
// in the time the tests take.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string hard_instance = "dense-random-44v.wcnf";

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text, bool executable = false)
{
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start)
{
    for (const auto& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// The processes whose working directory is dir: every process of a stage
// runs there, and nothing else does.
std::vector<pid_t> processes_in(const fs::path& dir)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code link_error;
        fs::path cwd = fs::read_symlink(entry.path() / "cwd", link_error);
        if (!link_error && cwd == dir)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class TrestleSignalTest : public ::testing::Test {
protected:
    fs::path root;
    fs::path work;
    fs::path out_path;
    pid_t launcher = 0;

    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trestle_signal.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr) << strerror(errno);
        root = fs::canonical(buffer.data());
        work = root / "work";
        fs::create_directory(work);
        out_path = root / "stdout.txt";
        fs::copy_file(fs::path(FIXTURES) / hard_instance, work / hard_instance);
        fs::copy_file(QUERN_PATH, work / "QUERN");
        fs::copy_file(AKMAXSAT_PATH, work / "akmaxsat");
    }

    void TearDown() override
    {
        // A launcher or stage that a failing test left behind.
        if (launcher > 0 && waitpid(launcher, nullptr, WNOHANG) == 0) {
            kill(launcher, SIGKILL);
            waitpid(launcher, nullptr, 0);
        }
        for (pid_t pid : processes_in(work))
            kill(pid, SIGKILL);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Starts the launcher on the hard instance, in a process group of its own
    // as a shell starts a job, with the stop signals at their defaults.
    void start_launcher()
    {
        std::string program = TRESTLE_PATH;
        std::string out = out_path.string();
        std::string cwd = work.string();
        launcher = fork();
        ASSERT_GE(launcher, 0);
        if (launcher == 0) {
            setpgid(0, 0);
            for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGCHLD})
                signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || chdir(cwd.c_str()) != 0)
                _exit(97);
            dup2(fd, 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(program.c_str(), program.c_str(), hard_instance.c_str(), static_cast<char*>(nullptr));
            _exit(96);
        }
        setpgid(launcher, launcher);
    }

    std::vector<std::string> output() const { return lines_of(read_file(out_path)); }

    // Waits until the launcher's output has a line that begins with start.
    void await_line(const std::string& start)
    {
        ASSERT_TRUE(wait_until([&] { return has_line_starting(output(), start); }, 60s))
            << "no line starting '" << start << "' in:\n"
            << read_file(out_path);
    }

    // The launcher's wait status once it has ended; fails after the limit.
    int await_end(std::chrono::milliseconds limit = 20s)
    {
        int status = 0;
        bool ended = wait_until([&] { return waitpid(launcher, &status, WNOHANG) == launcher; }, limit);
        EXPECT_TRUE(ended) << "the launcher did not end; output so far:\n" << read_file(out_path);
        if (ended)
            launcher = 0;
        return status;
    }
};

struct stop_case {
    const char* label;
    int signal_number;
    bool whole_group;  // to the launcher's process group, as from a terminal
};

void PrintTo(const stop_case& c, std::ostream* os)
{
    *os << c.label;
}

class StopDuringExactStage : public TrestleSignalTest, public ::testing::WithParamInterface<stop_case> {};

// keystone prints its best solution when stopped; the launcher waits for
// that, reports the stage as killed only if it was, writes its own stop
// lines and ends by the same signal. Nothing is written after it has ended.
TEST_P(StopDuringExactStage, StageAnswersAndLauncherEndsBySignal)
{
    start_launcher();
    await_line("o ");  // keystone runs, with QUERN's assignment as its first solution
    kill(GetParam().whole_group ? -launcher : launcher, GetParam().signal_number);

    int status = await_end();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam().signal_number);

    std::vector<std::string> lines = output();
    ASSERT_GE(lines.size(), 4u);
    std::vector<std::string> last(lines.end() - 4, lines.end());
    EXPECT_EQ(last[0], "s SATISFIABLE");
    EXPECT_EQ(last[1].rfind("v ", 0), 0u) << last[1];
    EXPECT_EQ(last[2], "c stop akmaxsat");
    EXPECT_EQ(last[3], "c stopped by signal " + std::to_string(GetParam().signal_number));
    EXPECT_FALSE(has_line_starting(lines, "c akmaxsat was killed"));
    EXPECT_TRUE(processes_in(work).empty());

    std::string at_end = read_file(out_path);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(out_path), at_end) << "output written after the launcher ended";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringExactStage,
                         ::testing::Values(stop_case{"term_to_launcher", SIGTERM, false},
                                           stop_case{"int_to_launcher", SIGINT, false},
                                           stop_case{"int_to_group", SIGINT, true},
                                           stop_case{"hup_to_launcher", SIGHUP, false},
                                           stop_case{"term_to_group", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<stop_case>& info) { return info.param.label; });

// SIGKILL cannot be passed on; the stage is killed with the launcher instead
// of answering into the caller's output afterwards.
TEST_F(TrestleSignalTest, KillingTheLauncherKillsTheStage)
{
    start_launcher();
    await_line("o ");
    kill(launcher, SIGKILL);
    int status = await_end();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return processes_in(work).empty(); }, 2s));
    EXPECT_FALSE(has_line_starting(output(), "s "));
}

// A stage that does not catch the signal is killed by it, with everything it
// started; the launcher says so and does not start the exact stage.
TEST_F(TrestleSignalTest, StopDuringSolverStageEndsItAndSkipsTheExactStage)
{
    write_file(work / "QUERN", "#!/bin/sh\necho '# QUERN'\nsleep 60\n", true);
    start_launcher();
    await_line("c start QUERN");
    ASSERT_TRUE(wait_until([&] { return processes_in(work).size() >= 3; }, 10s));  // sh, QUERN, sleep
    kill(launcher, SIGTERM);

    int status = await_end();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(output(), (std::vector<std::string>{"c This is the Trestle solver, Version: MAXSAT EVALUATION 2015",
                                                   "c Many thanks to the akmaxsat team!", "c start QUERN",
                                                   "c stop QUERN", "c QUERN was killed by signal 15",
                                                   "c stopped by signal 15"}));
    EXPECT_TRUE(processes_in(work).empty());
}

// Ctrl-Z suspends the stage with the launcher, and fg resumes both: the run
// then ends as usual.
TEST_F(TrestleSignalTest, SuspendAndResumeReachTheStage)
{
    write_file(work / "akmaxsat", "#!/bin/sh\necho 'c stand-in started'\nsleep 1\necho 'c stand-in done'\n", true);
    start_launcher();
    await_line("c stand-in started");
    kill(-launcher, SIGTSTP);

    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, WUNTRACED), launcher);
    ASSERT_TRUE(WIFSTOPPED(status));
    // The stand-in would be done by now if it had not been suspended too.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(has_line_starting(output(), "c stand-in done"));

    kill(-launcher, SIGCONT);
    status = await_end();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> lines = output();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "c stand-in done");
    EXPECT_EQ(lines.back(), "c stop akmaxsat");
    EXPECT_TRUE(processes_in(work).empty());
}

}  // namespace
