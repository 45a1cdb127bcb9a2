// Where the encodings of a model put their clauses and get their auxiliary
// variables (in the numbering of the solver underneath the model).
#ifndef KEYSTONE_PYTHON_CLAUSE_OUT_H
#define KEYSTONE_PYTHON_CLAUSE_OUT_H

#include <vector>

namespace keystone::modeling {

class ClauseOut {
public:
    virtual ~ClauseOut() = default;
    virtual int fresh_var() = 0;
    virtual void clause(const std::vector<int>& lits) = 0;
};

}  // namespace keystone::modeling

#endif
