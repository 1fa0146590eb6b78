#pragma once
// Runs a piece of a test with this process narrowed to one processor, so
// that the work which takes a second thread on two processors is done the
// one-thread way (the run asks its affinity, as `taskset` sets it).
#include <sched.h>

namespace tarvo::test_support {

template <class Run>
bool on_one_processor(Run run) {
    cpu_set_t all, one;
    if (::sched_getaffinity(0, sizeof all, &all) != 0) return false;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return false;
    struct Restore {
        cpu_set_t& all;
        ~Restore() { ::sched_setaffinity(0, sizeof all, &all); }
    } restore{all};
    run();
    return true;
}

}  // namespace tarvo::test_support
