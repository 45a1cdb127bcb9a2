// End-to-end tests of the input formats through the built programs:
// a 2022 file must give exactly the output of its conversion to the old
// format (QUERN byte for byte for every seed and number of tries; keystone
// the same answer), compressed copies and pipes exactly the output of the
// plain file, and Trestle hands any of them on unchanged.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <optional>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "solver_output.h"
#include "support/process.h"
#include "support/wcnf_convert.h"

using namespace quern;

namespace {

using test_support::read_file;
using test_support::run_options;
using test_support::run_program;
using test_support::run_result;
using test_support::write_file;

const std::string quern = QUERN_PATH;
const std::string keystone = KEYSTONE_PATH;  // "" when the exact stage is not built
const std::string trestle = TRESTLE_PATH;
const std::string wcnf_check = WCNF_CHECK_PATH;  // "" when it is not built
const std::string fixtures_2022 = std::string(FIXTURES_DIR) + "/wcnf2022";

class Formats : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        write_file(path, bytes);
        return path;
    }

    // The file compressed by the real tool, written beside it.
    std::string compressed(const std::string& path, const std::string& tool, const std::string& suffix) {
        std::string out = path + suffix;
        run_options options;
        options.args = {"-q", "-c"};
        options.stdin_path = path;
        run_result packing = run_program(tool, options);
        EXPECT_EQ(packing.exit_code, 0) << tool << ": " << packing.err;
        write_file(out, packing.out);
        return out;
    }

    test_support::temp_dir tmp{"formats_e2e"};
    std::string dir = tmp.path();
};

// The program run with standard input from the file stdin_path, or from
// stdin_text through a pipe.
run_result run_with_input(const std::string& program, const std::vector<std::string>& args,
                          const std::string& stdin_path, const std::optional<std::string>& stdin_text = {}) {
    run_options options;
    options.args = args;
    options.stdin_path = stdin_path;
    options.stdin_text = stdin_text;
    return run_program(program, options);
}

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    if (DIR* d = opendir(fixtures_2022.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(".wcnf") != std::string::npos) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// keystone's answer: its status line and the last cost it reports. (Which
// optimal assignment it prints, and the costs on the way, may depend on
// timing.)
std::string answer_lines(const std::string& output) {
    const solver_answer a = read_solver_answer(output);
    if (!a.error.empty()) return "c " + a.error;
    return "s " + a.status + " / o " + (a.costs.empty() ? std::string("-") : std::to_string(a.costs.back()));
}

// Files whose weights are not positive integers: refused in the 2022
// format (their conversion would be a different, readable instance).
bool refused_fixture(const std::string& name) {
    return name == "torso_simple2.wcnf" || name == "torso_simple_fractional_negative_weights.wcnf";
}

TEST_F(Formats, Real2022FilesBehaveLikeTheirConversion) {
    const std::vector<std::string> names = fixture_names();
    ASSERT_GE(names.size(), 10u);
    int readable = 0;
    for (const std::string& name : names) {
        if (refused_fixture(name)) continue;
        const std::string path = fixtures_2022 + "/" + name;
        const std::string old_path = file(name + ".old", converted_to_old_format(read_file(path)));
        for (const char* seed : {"1", "7", "31337"}) {
            for (const char* tries : {"1", "3"}) {
                run_result a = run_program(quern, {path, seed, tries});
                run_result b = run_program(quern, {old_path, seed, tries});
                EXPECT_EQ(a.exit_code, b.exit_code) << name;
                EXPECT_EQ(a.out, b.out) << name << " seed " << seed << " tries " << tries;
                if (a.exit_code == 0) readable += 1;
            }
        }
        if (!keystone.empty()) {
            run_result a = run_program(keystone, {path});
            run_result b = run_program(keystone, {old_path});
            EXPECT_EQ(a.exit_code, b.exit_code) << name;
            EXPECT_EQ(answer_lines(a.out), answer_lines(b.out)) << name;
        }
    }
    EXPECT_GT(readable, 0);
}

// Files with weights that are not positive integers are refused with a line
// naming the line of the file.
TEST_F(Formats, FractionalAndNegativeWeightsAreRefusedClearly) {
    struct refusal {
        const char* name;
        const char* message;
    } cases[] = {
        {"torso_simple_fractional_negative_weights.wcnf",
         "c error: line 1 (clause entry 1): expected \"h\" or a clause weight, found \"0.8\": a weight must be a "
         "positive decimal integer\n"},
        {"torso_simple2.wcnf",
         "c error: line 2 (clause entry 2): clause weight -1 is not a positive integer (soft weights are 1 to 2^63 - "
         "1)\n"},
    };
    for (const refusal& r : cases) {
        const std::string path = fixtures_2022 + "/" + r.name;
        run_result q = run_program(quern, {path, "1", "1"});
        EXPECT_EQ(q.exit_code, 255);
        EXPECT_EQ(q.out, r.message);
        if (!keystone.empty()) {
            run_result k = run_program(keystone, {path});
            EXPECT_EQ(k.exit_code, 255);
            EXPECT_EQ(k.out, r.message);
        }
    }
}

// Random 2022 files with the awkward parts: interleaved hard and soft
// entries, comments between and inside entries' lines, CRLF, empty
// clauses, tautologies, repeated literals, entries across lines.
TEST_F(Formats, Generated2022FilesBehaveLikeTheirConversion) {
    std::mt19937 gen(4242);
    for (int round = 0; round < 40; ++round) {
        const int vars = 3 + int(gen() % 20);
        std::string text = "c generated\n";
        const int entries = 5 + int(gen() % 40);
        for (int e = 0; e < entries; ++e) {
            text += gen() % 3 == 0 ? "h" : std::to_string(1 + gen() % (gen() % 2 ? 3 : 100000));
            const int len = int(gen() % 5);
            std::vector<int> lits;
            for (int k = 0; k < len; ++k) lits.push_back((gen() % 2 ? -1 : 1) * int(1 + gen() % unsigned(vars)));
            if (len > 0 && gen() % 6 == 0) lits.push_back(lits[0]);   // repeated
            if (len > 0 && gen() % 8 == 0) lits.push_back(-lits[0]);  // tautology
            for (int l : lits) text += (gen() % 5 == 0 ? "\n" : " ") + std::to_string(l);
            text += gen() % 4 == 0 ? " 0\r\n" : " 0\n";
            if (gen() % 5 == 0) text += "c between entries 1 2 3\n";
        }
        const std::string path = file("gen.wcnf", text);
        const std::string old_path = file("gen.old.wcnf", converted_to_old_format(text));
        const std::string seed = std::to_string(1 + round);
        run_result a = run_program(quern, {path, seed, "2"});
        run_result b = run_program(quern, {old_path, seed, "2"});
        ASSERT_EQ(a.exit_code, 0) << a.out << text;
        EXPECT_EQ(a.out, b.out) << text;
        if (!keystone.empty() && round % 4 == 0) {
            run_result ka = run_program(keystone, {path});
            run_result kb = run_program(keystone, {old_path});
            EXPECT_EQ(answer_lines(ka.out), answer_lines(kb.out)) << text;
        }
    }
}

// gzip, xz, bzip2 and zstd copies, standard input and a pipe all give the
// plain file's output, in both formats.
TEST_F(Formats, CompressedCopiesAndPipesGiveThePlainOutput) {
    const std::string sources[] = {std::string(FIXTURES_DIR) + "/johnson8_2_4.wcnf",
                                   fixtures_2022 + "/cat_paths_60_70_0003.wcnf"};
    const std::pair<const char*, const char*> tools[] = {
        {"gzip", ".gz"}, {"xz", ".xz"}, {"bzip2", ".bz2"}, {"zstd", ".zst"}};
    for (const std::string& source : sources) {
        const std::string plain = file("plain.wcnf", read_file(source));
        const run_result expected = run_program(quern, {plain, "3", "2"});
        ASSERT_EQ(expected.exit_code, 0) << expected.out;
        const std::string expected_answer = keystone.empty() ? "" : answer_lines(run_program(keystone, {plain}).out);
        for (const auto& tool : tools) {
            const std::string packed = compressed(plain, tool.first, tool.second);
            EXPECT_EQ(run_program(quern, {packed, "3", "2"}).out, expected.out) << tool.first;
            EXPECT_EQ(run_with_input(quern, {"/dev/stdin", "3", "2"}, packed).out, expected.out) << tool.first;
            if (!keystone.empty()) {
                EXPECT_EQ(answer_lines(run_program(keystone, {packed}).out), expected_answer) << tool.first;
                EXPECT_EQ(answer_lines(run_with_input(keystone, {"-"}, packed).out), expected_answer) << tool.first;
            }
        }
        // A real pipe, which cannot seek and delivers in pieces: the plain
        // text for QUERN, the compressed bytes for keystone.
        const run_result piped = run_with_input(quern, {"/dev/stdin", "3", "2"}, "", read_file(plain));
        ASSERT_EQ(piped.exit_code, 0) << piped.out;
        EXPECT_EQ(piped.out, expected.out);
        if (!keystone.empty()) {
            const std::string packed = read_file(compressed(plain, "xz", ".piped.xz"));
            EXPECT_EQ(answer_lines(run_with_input(keystone, {"-"}, "", packed).out), expected_answer);
        }
    }
}

TEST_F(Formats, TruncatedCompressedFileIsAnErrorNotAShorterInstance) {
    const std::string plain = file("plain.wcnf", read_file(std::string(FIXTURES_DIR) + "/johnson8_2_4.wcnf"));
    const std::string packed = compressed(plain, "gzip", ".gz");
    const std::string bytes = read_file(packed);
    const std::string cut = file("cut.wcnf.gz", bytes.substr(0, bytes.size() - 3));
    run_result q = run_program(quern, {cut, "1", "1"});
    EXPECT_EQ(q.exit_code, 255);
    EXPECT_NE(q.out.find("c error: "), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("gzip data ends early"), std::string::npos) << q.out;
    if (!keystone.empty()) {
        run_result k = run_program(keystone, {cut});
        EXPECT_EQ(k.exit_code, 255);
        EXPECT_NE(k.out.find("gzip data ends early"), std::string::npos) << k.out;
    }
}

// Files that read two ways: keystone and wcnf-check read strictly and
// refuse them with one line naming the line and what was expected (an
// answer would be for another instance), while QUERN goes on reading them
// as it always has (its output for a seed is a contract; the lines here are
// its output before strict reading existed).
TEST_F(Formats, FilesThatReadTwoWaysAreRefusedByTheStrictReadersOnly) {
    struct misread_case {
        const char* name;
        const char* text;
        const char* refusal;  // after "c error: "
        const char* quern;    // QUERN FILE 1 2
    };
    const misread_case cases[] = {
        {"header without counts", "p cnf\n1 0\n-1 0\n",
         "line 1: the header line ends where the variable count was expected", "# QUERN\n1 0 0 \n2 0 0 \n"},
        {"header with one count", "p cnf 3\n1 0\n-1 0\n",
         "line 1: the header line ends where the clause count was expected", "# QUERN\n1 0 0 101\n2 0 0 101\n"},
        {"format word glued to p", "pcnf 3 2\n1 0\n-1 0\n",
         "line 1: expected the header line \"p cnf VARS CLAUSES\" or \"p wcnf VARS CLAUSES [TOP]\", found \"pcnf\"",
         "# QUERN\n1 0 0 10\n2 0 0 10\n"},
        {"another format word", "p sat 3 2\n1 0\n-1 0\n",
         "line 1: expected the format word \"cnf\" or \"wcnf\", found \"sat\"", "# QUERN\n1 0 0 000\n2 0 0 000\n"},
        {"more entries than declared", "p cnf 3 2\n1 0\n2 0\n-1 0\n",
         "line 4: more clause entries than the 2 the header declares", "# QUERN\n1 0 0 111\n2 0 0 111\n"},
        {"top weight on a cnf header", "p cnf 3 2 5\n1 0\n-1 0\n",
         "line 1: expected the end of the header line after the clause count, found \"5\" (a \"p cnf\" header has no "
         "top weight)",
         "# QUERN\n1 0 0 101\n2 0 0 101\n"},
        {"text after the top weight", "p wcnf 3 2 5 x\n5 1 0\n1 -1 0\n",
         "line 1: expected the end of the header line after the top weight, found \"x\"",
         "# QUERN\n1 0 1 101\n2 0 1 101\n"},
        {"not an instance", "# Notes\n\nSome text.\nplain 2 1\n1 0\n",
         "line 1: expected a comment line (beginning with \"c\"), the header line \"p cnf VARS CLAUSES\" or \"p wcnf "
         "VARS CLAUSES [TOP]\", or a clause entry; found \"#\"",
         "# QUERN\n1 0 0 1\n2 0 0 1\n"},
        {"indented header", "c x\n  p cnf 9 9\np cnf 3 2\n1 0\n-1 0\n",
         "line 2: a header line must begin with \"p\" in its first column", "# QUERN\n1 0 1 101\n2 0 1 101\n"},
    };
    const std::string assignment = file("assignment", "000\n");
    for (const misread_case& c : cases) {
        const std::string path = file("misread.cnf", c.text);
        const run_result q = run_program(quern, {path, "1", "2"});
        EXPECT_EQ(q.exit_code, 0) << c.name;
        EXPECT_EQ(q.out, c.quern) << c.name;
        if (!keystone.empty()) {
            for (const char* quiet : {"", "-q"}) {
                std::vector<std::string> args = {path};
                if (*quiet) args.insert(args.begin(), quiet);
                const run_result k = run_program(keystone, args);
                EXPECT_EQ(k.exit_code, 255) << c.name << " " << quiet;
                EXPECT_EQ(k.out, std::string("c error: ") + c.refusal + "\n") << c.name << " " << quiet;
            }
        }
        if (!wcnf_check.empty()) {
            const run_result w = run_program(wcnf_check, {path, assignment});
            EXPECT_EQ(w.exit_code, 255) << c.name;
            EXPECT_EQ(w.out, "c error: instance " + path + ": " + c.refusal + "\n") << c.name;
        }
    }
}

// Trestle passes the path on unchanged: a compressed 2022 file goes through
// both stages, and the exact stage uses QUERN's result.
TEST_F(Formats, TrestleRunsBothStagesOnACompressed2022File) {
    if (keystone.empty()) GTEST_SKIP() << "the exact stage is not built";
    const std::string plain = file("w.wcnf", read_file(fixtures_2022 + "/warehouse0.wcsp.wcnf"));
    const std::string packed = compressed(plain, "xz", ".xz");
    run_options options;
    options.args = {packed};
    options.cwd = dir;
    const run_result trestle_run = run_program(trestle, options);
    ASSERT_EQ(trestle_run.exit_code, 0) << trestle_run.out;
    const std::string& out = trestle_run.out;
    EXPECT_NE(out.find("s OPTIMUM FOUND"), std::string::npos) << out;
    EXPECT_NE(out.find("\no 328\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result file: starting from its assignment"), std::string::npos) << out;
}

}  // namespace
