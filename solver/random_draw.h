// The two kinds of random number the search takes from the C library's
// generator (seeded once per run): a probability draw in single precision,
// and an index below n.
#ifndef QUERN_RANDOM_DRAW_H
#define QUERN_RANDOM_DRAW_H

#include <cstdlib>

// (rand() mod 10000000) x 0.0000001, computed in single precision. An event
// of probability p happens when p > the draw.
inline float probability_draw() { return (float)(rand() % 10000000) * 0.0000001f; }

inline int random_index(int n) { return rand() % n; }

#endif
