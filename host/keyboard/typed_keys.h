#pragma once
// Keys a procedure types itself (`.put $key`) when the host keeps no key
// queue of its own (HostPort::type_keys answers false): they come before the
// host's keys for the readers that ask through the calls below. Hosts with a
// queue hold typed keys themselves, for every reader. A Session part; header
// only, so that any key reader can use it without linking the keyboard module.
#include <cstddef>
#include <deque>
#include <string_view>

#include "host/port/host_port.h"
#include "host/runtime/session.h"

namespace tarvo::keyboard {

struct TypedKeys {
    // As many as the key queue holds; more are dropped as a full queue drops them.
    static constexpr std::size_t kCapacity = 127;
    std::deque<KeyCode> keys;

    void type(KeyCode key) {
        if (keys.size() < kCapacity) keys.push_back(key);
    }
};

// The oldest typed key, taken; 0 when none.
inline KeyCode take_typed_key(Session& session) {
    auto* typed = session.find_part<TypedKeys>();
    if (!typed || typed->keys.empty()) return 0;
    KeyCode key = typed->keys.front();
    typed->keys.pop_front();
    return key;
}

// Waits for the next key: a typed one first, else the host's. 0 without a host.
inline KeyCode wait_key_typed_first(Session& session, std::string_view what) {
    if (KeyCode key = take_typed_key(session)) return key;
    return session.host ? session.host->wait_key(what, false) : 0;
}

// The next key if one is waiting (typed first), else 0.
inline KeyCode poll_key_typed_first(Session& session) {
    if (KeyCode key = take_typed_key(session)) return key;
    return session.host ? session.host->poll_key() : 0;
}

}  // namespace tarvo::keyboard
