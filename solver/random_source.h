// The search's random numbers: the same sequence as the C library's
// srand()/rand() on GNU systems (the additive feedback generator over 31
// words, r[i] = r[i-31] + r[i-3], each output the sum shifted right by one),
// kept in process-wide state and drawn inline. The library's own rand()
// takes a lock and two calls per number, a twelfth of a flip-heavy search's
// time; this gives the same numbers without either, and the same numbers on
// systems whose rand() is another generator.
#ifndef QUERN_RANDOM_SOURCE_H
#define QUERN_RANDOM_SOURCE_H

#include <cstdint>

namespace quern {

constexpr int random_degree = 31;     // words of state
constexpr int random_separation = 3;  // distance between the two taps
extern uint32_t random_state[random_degree];
extern int random_front;  // the tap that receives the sum
extern int random_rear;   // the other tap

// Seeds as srand(seed) does (0 counts as 1).
void seed_random(unsigned int seed);

// The next number, 0 to 2^31 - 1, as rand() would give it.
inline int next_random() {
    uint32_t sum = random_state[random_front] += random_state[random_rear];
    if (++random_front >= random_degree) {
        random_front = 0;
        ++random_rear;
    } else if (++random_rear >= random_degree) {
        random_rear = 0;
    }
    return int(sum >> 1);
}

}  // namespace quern

#endif
