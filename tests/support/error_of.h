#pragma once
// The number of the error a call raised (0 when it raised none), for tests.
// Header only.
#include <functional>

#include "host/messages/tarvo_error.h"

namespace tarvo::test_support {

inline int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const TarvoError& e) {
        return e.number();
    }
    return 0;
}

}  // namespace tarvo::test_support
