#pragma once
// Keys for procedures: the keys a procedure types itself with `.put $key`
// come before the host's keys for the key statements of this module
// (.getkey, .pause, .wait, .wtest). Other key readers can take them through
// the same two calls.
#include <deque>
#include <string_view>

#include "host/port/host_port.h"

namespace tarvo {
class Session;
}

namespace tarvo::statements {

// Keys typed by `.put $key`, oldest first. A Session part.
struct TypedKeys {
    // As many as the key queue holds; more are dropped as a full queue drops them.
    static constexpr std::size_t kCapacity = 127;
    std::deque<KeyCode> keys;
};

// Waits for the next key: a typed one first, else the host's. 0 without a host.
KeyCode wait_procedure_key(Session& session, std::string_view what);
// The next key if one is waiting, else 0.
KeyCode poll_procedure_key(Session& session);

}  // namespace tarvo::statements
