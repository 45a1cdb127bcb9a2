// Output that cannot be written: every program checks its writes and its
// last flush, says so on standard error and ends with status 74, so that a
// lost result is never taken for a success. The output goes to /dev/full
// (every write fails with "No space left on device") or into a file on a
// small tmpfs that fills up midway (needs root; skipped otherwise).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using test_support::run_options;
using test_support::run_result;
using test_support::temp_dir;

const int exit_output_lost = 74;
const std::string lost_line = std::string("c error: cannot write the output: ") + std::strerror(ENOSPC) + "\n";

// x1 v x2 hard; soft: -x1 (4), -x2 v x3 (3).
const char* const small_instance = "p wcnf 3 3 10\n10 1 2 0\n4 -1 0\n3 -2 3 0\n";
// 100,000 variables: every result line and "v" line is 100 KB long.
const char* const wide_instance = "p wcnf 100000 1 2\n1 1 0\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : test_support::split_lines(text))
        if (l == line) return true;
    return false;
}

// A folder for Trestle: a copy of the launcher (it looks for the solvers
// beside its own executable) with QUERN and keystone, as akmaxsat, next to
// it, and an instance. With a stand-in, akmaxsat only says it ran.
struct launcher_folder {
    temp_dir dir{"trestle_write"};
    std::string trestle = dir.file("Trestle");
    std::string instance;

    explicit launcher_folder(const char* instance_text, bool stand_in = false) {
        fs::copy_file(TRESTLE_PATH, trestle);
        fs::create_symlink(QUERN_PATH, dir.file("QUERN"));
        if (stand_in) {
            dir.write("akmaxsat", "#!/bin/sh\necho 'c stand-in akmaxsat ran'\n");
            fs::permissions(dir.file("akmaxsat"), fs::perms::owner_all);
        } else {
            fs::create_symlink(KEYSTONE_PATH, dir.file("akmaxsat"));
        }
        instance = dir.write("instance.wcnf", instance_text);
    }
};

struct full_device_case {
    const char* name;
    std::vector<std::string> (*args)(const temp_dir& dir);
    const char* program;
};
void PrintTo(const full_device_case& c, std::ostream* os) { *os << c.name; }

const full_device_case full_device_cases[] = {
    {"quern_tries",
     [](const temp_dir& d) {
         return std::vector<std::string>{d.write("i.wcnf", small_instance), "1", "3"};
     },
     QUERN_PATH},
    {"quern_header_only",
     [](const temp_dir& d) {
         return std::vector<std::string>{d.write("i.wcnf", small_instance), "1", "0"};
     },
     QUERN_PATH},
    {"keystone_answer", [](const temp_dir& d) { return std::vector<std::string>{d.write("i.wcnf", small_instance)}; },
     KEYSTONE_PATH},
    {"keystone_quiet",
     [](const temp_dir& d) {
         return std::vector<std::string>{"-q", d.write("i.wcnf", small_instance)};
     },
     KEYSTONE_PATH},
    {"keystone_help", [](const temp_dir&) { return std::vector<std::string>{"--help"}; }, KEYSTONE_PATH},
    {"wcnf_check_verdict",
     [](const temp_dir& d) {
         return std::vector<std::string>{d.write("i.wcnf", small_instance), d.write("a.txt", "v 011\n")};
     },
     WCNF_CHECK_PATH},
};

class FullDevice : public ::testing::TestWithParam<full_device_case> {};

TEST_P(FullDevice, WriteFailureIsReportedWithItsOwnStatus) {
    temp_dir dir;
    run_options options;
    options.args = GetParam().args(dir);
    options.stdout_path = "/dev/full";
    options.time_limit = std::chrono::seconds(60);
    run_result run = test_support::run_program(GetParam().program, options);
    EXPECT_EQ(test_support::describe(run), "exit 74") << run.err;
    EXPECT_EQ(run.err, lost_line);
}

INSTANTIATE_TEST_SUITE_P(Programs, FullDevice, ::testing::ValuesIn(full_device_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The launcher's own lines go to /dev/full (and keystone's answer with them).
TEST(TrestleWrites, OwnWriteFailureIsItsFailure) {
    launcher_folder folder(small_instance);
    run_options options;
    options.args = {folder.instance};
    options.cwd = folder.dir.path();
    options.stdout_path = "/dev/full";
    options.time_limit = std::chrono::seconds(60);
    run_result run = test_support::run_program(folder.trestle, options);
    EXPECT_EQ(test_support::describe(run), "exit 74") << run.err;
    EXPECT_TRUE(ends_with(run.err, lost_line)) << run.err;
}

// The result file is /dev/full: QUERN cannot write it. The launcher says
// so, still runs the exact stage, and ends with status 0 (its own lines
// went out). The file's name holds the launcher's process id and start
// second, so the test makes it, as a link to /dev/full, for the seconds
// around the start. (The stand-in akmaxsat does not read it: /dev/full
// reads as endless zeros.)
TEST(TrestleWrites, QuernThatCannotWriteTheResultFileIsReported) {
    launcher_folder folder(small_instance, true);
    run_options options;
    options.args = {folder.instance};
    options.cwd = folder.dir.path();
    options.time_limit = std::chrono::seconds(60);
    options.before_exec = [&](pid_t pid) {
        const long now = long(std::time(nullptr));
        for (long t = now - 1; t <= now + 3; ++t)
            fs::create_symlink("/dev/full",
                               folder.dir.file("quern_res_" + std::to_string(pid) + "_" + std::to_string(t)));
    };
    run_result run = test_support::run_program(folder.trestle, options);
    EXPECT_EQ(test_support::describe(run), "exit 0") << run.out << run.err;
    const std::vector<std::string> lines = test_support::split_lines(run.out);
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_TRUE(has_line(run.out, "c QUERN could not write the result file")) << run.out;
    EXPECT_EQ(at("c QUERN could not write the result file"), at("c stop QUERN") + 1) << run.out;
    EXPECT_TRUE(has_line(run.out, "c stand-in akmaxsat ran")) << run.out;
    EXPECT_TRUE(has_line(run.out, "c stop akmaxsat")) << run.out;
    EXPECT_TRUE(has_line(run.err, "c error: cannot write the output: " + std::string(std::strerror(ENOSPC))))
        << run.err;
}

// A tmpfs of 64 KiB mounted for the test's lifetime.
class small_tmpfs {
public:
    explicit small_tmpfs(const std::string& path) : path_(path) {
        fs::create_directory(path_);
        if (geteuid() != 0) {
            why_not_ = "mounting a tmpfs needs root";
        } else if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    ~small_tmpfs() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    small_tmpfs(const small_tmpfs&) = delete;
    small_tmpfs& operator=(const small_tmpfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_not_;
};

class SmallDisk : public ::testing::Test {
protected:
    temp_dir dir;
    small_tmpfs disk{dir.file("small")};
    std::string instance = dir.write("wide.wcnf", wide_instance);

    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    }
};

// The disk fills up after the first bytes: QUERN's result lines (100 KB
// each) and keystone's "v" line do not fit.
TEST_F(SmallDisk, ProgramsReportTheFullDisk) {
    struct program_case {
        const char* name;
        const char* program;
        std::vector<std::string> args;
    };
    const program_case cases[] = {{"QUERN", QUERN_PATH, {instance, "1", "3"}}, {"keystone", KEYSTONE_PATH, {instance}}};
    for (const program_case& c : cases) {
        run_options options;
        options.args = c.args;
        options.stdout_path = disk.file(std::string(c.name) + ".out");
        options.time_limit = std::chrono::seconds(60);
        run_result run = test_support::run_program(c.program, options);
        EXPECT_EQ(test_support::describe(run), "exit 74") << c.name << ": " << run.err;
        EXPECT_EQ(run.err, lost_line) << c.name;
        fs::remove(options.stdout_path);
    }
}

// Trestle working on the small disk: QUERN's result file fills it. The
// launcher's own output is elsewhere and goes out whole.
TEST_F(SmallDisk, TrestleReportsTheResultFileItCouldNotFill) {
    launcher_folder folder(wide_instance);
    run_options options;
    options.args = {folder.instance};
    options.cwd = disk.path();
    options.time_limit = std::chrono::seconds(60);
    run_result run = test_support::run_program(folder.trestle, options);
    EXPECT_EQ(test_support::describe(run), "exit 0") << run.out << run.err;
    EXPECT_TRUE(has_line(run.out, "c QUERN could not write the result file")) << run.out;
    EXPECT_TRUE(has_line(run.out, "c stop akmaxsat")) << run.out;
}

}  // namespace
