/*
 * Helpers that turn instance text into a temporary file for build_instance, capture what is
 * printed meanwhile, and find generator seeds by trial. A seed search consumes draws, so the code
 * that uses a seed sets it again before the real run. The solver state behind build_instance, init
 * and cur_soln is global; a listener registered during static initialization resets it between
 * tests.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "random_source.h"
#include "state.h"

using namespace quern;

std::string write_temp_file(const std::string& text) {
    const char* dir = getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/quern_test_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    size_t done = 0;
    // write may take fewer bytes than asked, so each round resumes at done. Empty text skips the
    // loop and leaves an empty file.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("cannot write a temporary file");
        }
        done += size_t(n);
    }
    close(fd);
    return std::string(name.data());
}

read_outcome read_instance_text(const std::string& text) {
    std::string path = write_temp_file(text);
    read_outcome result;
    std::string error_line;
    // Text still buffered from before would otherwise be flushed into the capture and pass for the
    // reader's output.
    fflush(stdout);
    testing::internal::CaptureStdout();
    result.quit = !build_instance(path.c_str(), &error_line);
    fflush(stdout);
    result.output = testing::internal::GetCapturedStdout();
    if (result.quit) result.output += error_line + "\n";
    unlink(path.c_str());
    return result;
}

bool load_instance(const std::string& text) {
    read_outcome r = read_instance_text(text);
    EXPECT_FALSE(r.quit) << "reading failed: " << r.output << "\ninstance:\n" << text;
    return !r.quit;
}

unsigned find_seed(const std::function<bool()>& wanted, unsigned limit) {
    // Seed 0 is never tried, because 0 is the answer for "none"; limit itself is excluded too.
    for (unsigned seed = 1; seed < limit; ++seed) {
        seed_random(seed);
        if (wanted()) return seed;
    }
    return 0;
}

unsigned seed_for_assignment(const std::vector<int>& values) {
    // For {1, 0} the first draw must be odd and the second even. Each further value roughly halves
    // the seeds that fit, so a long assignment can exhaust the default limit.
    return find_seed([&] {
        for (int v : values)
            if (next_random() % 2 != v) return false;
        return true;
    });
}

void init_with_assignment(const std::vector<int>& values) {
    unsigned seed = seed_for_assignment(values);
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_NE(seed, 0u) << "no seed gives the wanted assignment";
    seed_random(seed);
    init();
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(cur_soln[i + 1], values[i]);
}

int rand_calls(unsigned seed, const std::function<void()>& f) {
    seed_random(seed);
    std::vector<int> ahead(64);
    for (int& r : ahead) r = next_random();
    seed_random(seed);
    f();
    const int next = next_random();
    // If f draws three values, next equals ahead[3] and the result is 3. Only counts from 0 to 63
    // can be reported.
    for (size_t i = 0; i < ahead.size(); ++i)
        if (ahead[i] == next) return int(i);
    return -1;
}

std::string captured_output(const std::function<void()>& f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

namespace {

// Every test starts from the state a program starts with: whatever a test
// loaded or set is released and reset when it ends, pass or fail.
class state_reset : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { reset_state(); }
};

// The variable exists for its initializer, which registers the listener before the tests run.
// Append hands ownership to GoogleTest, so nothing here deletes it.
const bool state_reset_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new state_reset);
    return true;
}();

}  // namespace
