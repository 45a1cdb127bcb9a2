// The result file that QUERN leaves behind: a "# QUERN" line, then one line
// per try, "TRY 0 COST BITS". The last such line names the best assignment
// QUERN found; the exact solver starts from it only after checking it.
#ifndef KEYSTONE_RESULT_FILE_H
#define KEYSTONE_RESULT_FILE_H

#include <string>

#include "instance.h"

namespace keystone {

struct StartingSolution {
    bool accepted = false;
    Assignment values;  // when accepted: num_vars + 1 entries, index 0 unused
    Weight cost = 0;    // when accepted: the cost recomputed from the instance
    std::string note;   // when refused: why, as the text of one comment line
};

// Reads the file at path and checks its last result line against the
// instance: the assignment must satisfy every hard clause and cost exactly
// what the line claims.
StartingSolution read_result_file(const std::string& path, const Instance& instance);

// The same for the file's content given as text.
StartingSolution check_result_text(const std::string& text, const Instance& instance);

}  // namespace keystone

#endif
