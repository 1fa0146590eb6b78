#pragma once
// Asks the host for a key mode while a tool reads its keys, and gives it
// back when the tool ends (however it ends).
#include "host/port/host_port.h"

namespace tarvo {

class KeyModeScope {
public:
    // `wanted` false: nothing is asked (a tool whose keys do not need the mode).
    KeyModeScope(HostPort* host, HostPort::KeyMode mode, bool wanted = true) : host_(wanted ? host : nullptr), mode_(mode) {
        if (host_) host_->set_key_mode(mode_, true);
    }
    ~KeyModeScope() {
        if (host_) host_->set_key_mode(mode_, false);
    }
    KeyModeScope(const KeyModeScope&) = delete;
    KeyModeScope& operator=(const KeyModeScope&) = delete;

private:
    HostPort* host_;
    HostPort::KeyMode mode_;
};

}  // namespace tarvo
