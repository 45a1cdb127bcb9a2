// Running part of a test short of memory for real: a forked child whose
// address-space limit is lowered to what it has mapped plus a few MB, and
// lifted again. AddressSanitizer reserves terabytes of address space at
// start, so that no such limit fits it: tests of this kind are skipped
// where __SANITIZE_ADDRESS__ is defined.
#ifndef TESTS_SUPPORT_ADDRESS_SPACE_H
#define TESTS_SUPPORT_ADDRESS_SPACE_H

#include <functional>
#include <string>

namespace test_support {

// Limits the address space (the soft limit only, so that it can be lifted)
// to what the process has mapped now and extra_mb more. False when it
// could not be set.
bool limit_address_space(long extra_mb);
// Raises the soft limit back to the hard one.
bool lift_address_space_limit();

// Runs body in a forked child, which exits with body's return value, and
// tells how the child ended: "exit N" or "signal N".
std::string in_child(const std::function<int()>& body);

}  // namespace test_support

#endif
