#include "random_source.h"

namespace quern {

uint32_t random_state[random_degree];
int random_front;
int random_rear;

// A process that draws before seeding gets the sequence of seed 1, as with
// rand().
static const bool seeded_at_start = (seed_random(1), true);

void seed_random(unsigned int seed) {
    if (seed == 0) seed = 1;
    // The first word is the seed taken as a signed 32-bit number; each next
    // one is 16807 times the previous modulo 2^31 - 1, by Schrage's method
    // on signed values, exactly as the library computes it (a seed of 2^31
    // or more starts negative).
    int32_t word = int32_t(seed);
    random_state[0] = uint32_t(word);
    for (int i = 1; i < random_degree; ++i) {
        long hi = word / 127773;
        long lo = word % 127773;
        long next = 16807 * lo - 2836 * hi;
        if (next < 0) next += 2147483647;
        word = int32_t(next);
        random_state[i] = uint32_t(word);
    }
    random_front = random_separation;
    random_rear = 0;
    // The first 310 numbers are thrown away.
    for (int i = 0; i < 10 * random_degree; ++i) (void)next_random();
}

}  // namespace quern
