// The two kinds of random number the search draws from its generator
// (random_source.h, seeded once per run): a probability draw in single
// precision, and an index below n.
#ifndef QUERN_RANDOM_DRAW_H
#define QUERN_RANDOM_DRAW_H

#include "random_source.h"

namespace quern {

// (number mod 10000000) x 0.0000001, computed in single precision. An event
// of probability p happens when p > the draw.
inline float probability_draw() { return (float)(next_random() % 10000000) * 0.0000001f; }

inline int random_index(int n) { return next_random() % n; }

}  // namespace quern

#endif
