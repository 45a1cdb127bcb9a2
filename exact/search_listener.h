// What a search tells its owner as it goes: each better solution, progress
// comments, and warnings of states that sound bounds rule out.
#ifndef KEYSTONE_SEARCH_LISTENER_H
#define KEYSTONE_SEARCH_LISTENER_H

#include <string>

#include "instance.h"

namespace keystone {

class SearchListener {
public:
    virtual ~SearchListener() = default;
    // A better feasible solution (values: num_vars + 1 entries) and its cost.
    virtual void new_solution(Weight cost, const Assignment& values) = 0;
    // Whether progress comments are wanted at all (they cost a clock read).
    virtual bool wants_comments() const = 0;
    virtual void comment(const std::string& text) = 0;
    virtual void warning(const std::string& text) = 0;
};

}  // namespace keystone

#endif
