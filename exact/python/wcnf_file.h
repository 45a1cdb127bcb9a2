// Instance files for the Python module's WCNF: read with the toolkit's own
// reader (every format and compression keystone reads), written in the
// 2022 WCNF format.
#ifndef KEYSTONE_PYTHON_WCNF_FILE_H
#define KEYSTONE_PYTHON_WCNF_FILE_H

#include <string>

#include "model.h"

namespace keystone::modeling {

// The clauses exactly as the file holds them (repeated literals and
// tautologies included), in file order; num_vars from the header. Throws
// Error with the reader's message.
Formula read_formula(const std::string& path);

// The 2022 format's text. Its weights are positive: a soft clause of
// negative weight -w is written as weight w on its negation (for a clause
// of several literals, on a new variable defined equal to it), and the
// constant these leave, the sum of the w, is noted in a comment line.
// Throws Error on a literal 0 or a weight 0, or when the weights written
// add up to 2^63 - 1 or more.
std::string formula_text(const Formula& formula);

}  // namespace keystone::modeling

#endif
