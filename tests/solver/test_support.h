// Helpers shared by the solver's unit tests: instances written to
// temporary files and read as QUERN reads them, captured standard output,
// and the search for seeds whose first rand() values have a wanted shape.
#ifndef QUERN_TEST_SUPPORT_H
#define QUERN_TEST_SUPPORT_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Result of reading an instance from text.
struct read_outcome {
    bool quit = false;   // the instance was refused: QUERN would end here
    std::string output;  // what QUERN would print: the refusal's "c " line
};

// Writes text to a new temporary file and returns its path.
std::string write_temp_file(const std::string& text);

// Reads text as an instance with build_instance, capturing standard output
// and the error line main would print.
read_outcome read_instance_text(const std::string& text);

// Reads text that must be a valid instance; fails the current test (and
// returns false) otherwise.
bool load_instance(const std::string& text);

// A seed below `limit` for which `wanted` holds after srand(seed); the
// predicate may call rand() (or probability_draw / random_index) itself.
// Returns 0 when there is none.
unsigned find_seed(const std::function<bool()>& wanted, unsigned limit = 1u << 22);

// A seed whose first values give init() exactly this assignment
// (values[0] is variable 1).
unsigned seed_for_assignment(const std::vector<int>& values);

// Seeds the generator so that init() draws exactly `values`, then calls init().
void init_with_assignment(const std::vector<int>& values);

// Number of rand() calls that f makes after srand(seed).
int rand_calls(unsigned seed, const std::function<void()>& f);

// Standard output of f.
std::string captured_output(const std::function<void()>& f);

#endif
