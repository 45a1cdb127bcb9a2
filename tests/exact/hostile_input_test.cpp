// Hostile instance files cost both readers (QUERN's and keystone's) no more
// memory than the instance they declare could justify, and no long run: a
// stream of zero bytes without any line end, and a header that declares
// 2,147,483,647 variables in a file that then ends. Both programs answer
// with one "c error:" line and status 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support.h"
#include "watched_run.h"

namespace {

using namespace std::chrono_literals;
using keystone_test::FifoWriter;
using test_support::run_result;
using test_support::temp_dir;

const char* const small_instance = "p wcnf 3 3 10\n10 1 2 0\n4 -1 0\n3 -2 3 0\n";

struct Program {
    const char* name;
    std::string path;
    std::vector<std::string> extra_args;  // after the instance
};

std::vector<Program> programs() {
    std::vector<Program> list{{"keystone", keystone_test::keystone_path(), {}}};
#ifdef QUERN_BIN
    list.push_back({"QUERN", QUERN_BIN, {"1", "1"}});
#endif
    return list;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class HostileInstance : public ::testing::Test {
protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }  // the writer sees EPIPE instead

    temp_dir dir;

    run_result run(const Program& program, const std::string& instance) {
        std::vector<std::string> args{instance};
        args.insert(args.end(), program.extra_args.begin(), program.extra_args.end());
        return keystone_test::run_watched(program.path, dir.path(), args, 0ms, 0, 60s);
    }

    // Peak memory of a run on a three-variable instance: the program's own
    // footprint, which the hostile runs may exceed only a little.
    long baseline_kb(const Program& program) {
        run_result plain = run(program, dir.write("small.wcnf", small_instance));
        EXPECT_FALSE(plain.timed_out);
        return plain.max_rss_kb;
    }

    void expect_refused_in_bounded_memory(const Program& program, const run_result& r, long baseline) {
        SCOPED_TRACE(program.name);
        EXPECT_FALSE(r.timed_out) << "no answer within the watchdog's time";
        EXPECT_EQ(r.exit_code, 255) << r.out;
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_EQ(lines[0].rfind("c error: ", 0), 0u) << lines[0];
        EXPECT_LT(r.max_rss_kb, baseline + 64 * 1024)
            << "peak " << r.max_rss_kb << " KiB against " << baseline << " KiB on a small instance";
    }
};

// 256 MiB of zero bytes through a FIFO: one endless line before any header.
TEST_F(HostileInstance, ZeroBytesWithoutLineEnd) {
    for (const Program& program : programs()) {
        long baseline = baseline_kb(program);
        std::string fifo = dir.path() + "/zeros";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        run_result r;
        {
            FifoWriter writer(fifo, "", std::string(1 << 16, '\0'), 4096, 0ms);
            r = run(program, fifo);
        }
        unlink(fifo.c_str());
        expect_refused_in_bounded_memory(program, r, baseline);
    }
}

// The header's counts alone must not make the reader allocate gigabytes:
// the file ends before the first clause.
TEST_F(HostileInstance, HugeDeclaredCountsInAShortFile) {
    const std::vector<std::string> headers = {
        "p wcnf 2147483647 1 10\n",
        "p cnf 2147483647 2147483647\n1 0\n",
        "c comment\np wcnf 3 2147483647 10\n10 1 0\n",
    };
    for (const Program& program : programs()) {
        long baseline = baseline_kb(program);
        for (const std::string& text : headers) {
            SCOPED_TRACE(text);
            run_result r = run(program, dir.write("huge.wcnf", text));
            expect_refused_in_bounded_memory(program, r, baseline);
            EXPECT_LT(r.seconds, 10.0);
        }
    }
}

// A header may declare far more variables than its clauses use. Those
// variables constrain nothing: keystone answers with them set to 0, and its
// search structures (the SAT solver's, the model improver's, the local
// search's, each of which costs some hundred bytes a variable) cover only
// the variables that occur, so the memory stays near that of the answer
// itself (a byte a variable).
TEST_F(HostileInstance, DeclaredVariablesBeyondTheClausesCostNoSearchMemory) {
    const Program keystone{"keystone", keystone_test::keystone_path(), {}};
    const long baseline = baseline_kb(keystone);
    const int declared = 20000000;
    run_result r =
        run(keystone, dir.write("sparse.cnf", "p cnf " + std::to_string(declared) + " 3\n1 0\n-2 0\n1 2 0\n"));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 30) << r.out.substr(0, 500);
    keystone_test::Answer a = keystone_test::parse_answer(r.out);
    EXPECT_EQ(a.s_line, "OPTIMUM FOUND");
    ASSERT_EQ(a.v_bits.size(), size_t(declared));
    EXPECT_EQ(a.v_bits.substr(0, 3), "100");
    EXPECT_EQ(a.v_bits.find('1', 1), std::string::npos) << "a variable of no clause is set";
    EXPECT_LT(r.max_rss_kb, baseline + 256 * 1024)
        << "peak " << r.max_rss_kb << " KiB against " << baseline << " KiB on a small instance";
}

// A small file may also name a huge variable in its clauses. The search then
// runs over the variables that occur, renumbered, and the answer is given in
// the file's own numbering (the unnamed variables set to 0), in memory near
// that of the answer itself (a release build takes some 60 MB here, a
// sanitizer build some 300 MB, the search over every number up to the
// largest some 5 GB). A result file in the file's numbering is taken as the
// starting solution.
TEST_F(HostileInstance, FewVariablesWithHugeNumbers) {
    const Program keystone{"keystone", keystone_test::keystone_path(), {}};
    const long baseline = baseline_kb(keystone);
    const int largest = 20000000;
    const std::string clauses_2022 = "h 1 0\nh -20000000 0\n5 10000000 20000000 0\n3 -10000000 -1 0\n";
    const std::string clauses_old =
        "p wcnf 20000000 4 100\n100 1 0\n100 -20000000 0\n5 10000000 20000000 0\n3 -10000000 -1 0\n";
    // A result file in the file's numbering: variable 1 alone true, cost 5.
    std::string bits(size_t(largest), '0');
    bits[0] = '1';
    const std::string result = dir.write("result", "# QUERN\n1 0 5 " + bits + "\n");
    const Program from_result{"keystone", keystone_test::keystone_path(), {result}};
    for (const std::string& text : {clauses_2022, clauses_old})
        for (const Program* program : {&keystone, &from_result}) {
            SCOPED_TRACE(text + (program->extra_args.empty() ? "" : " with a result file"));
            run_result r = run(*program, dir.write("sparse.wcnf", text));
            if (!program->extra_args.empty()) {
                EXPECT_NE(r.out.find("c result file: starting from its assignment of cost 5\no 5\n"), std::string::npos)
                    << r.out.substr(0, 500);
            }
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 30) << r.out.substr(0, 500);
            keystone_test::Answer a = keystone_test::parse_answer(r.out);
            EXPECT_EQ(a.s_line, "OPTIMUM FOUND");
            EXPECT_NE(r.out.find("\no 3\n"), std::string::npos) << r.out.substr(0, 500);
            ASSERT_EQ(a.v_bits.size(), size_t(largest));
            EXPECT_EQ(a.v_bits[0], '1');
            EXPECT_EQ(a.v_bits[9999999], '1');
            EXPECT_EQ(a.v_bits[size_t(largest) - 1], '0');
            EXPECT_EQ(std::count(a.v_bits.begin(), a.v_bits.end(), '1'), 2) << "a variable of no clause is set";
            EXPECT_LT(r.max_rss_kb, baseline + 512 * 1024)
                << "peak " << r.max_rss_kb << " KiB against " << baseline << " KiB on a small instance";
        }
}

}  // namespace
