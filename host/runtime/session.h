#pragma once
// All state of one RuntimeThread lives in its Session: the screen, variables,
// procedure stack, open channels, settings, error state. Subsystems hang their
// own state on it as parts, created on first use, so that host/ needs to know
// nothing of language/ or relations/ and a test can build a Session alone.
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tarvo {

class HostPort;
class TextScreen;

class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The part of type T (default-constructed on first use).
    template <class T>
    T& part() {
        auto& slot = parts_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // The part of type T if it was created, else nullptr.
    template <class T>
    T* find_part() const {
        auto it = parts_.find(std::type_index(typeid(T)));
        return it == parts_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // The host that shows this session's screen and gives it keys; may be null in unit tests.
    HostPort* host = nullptr;
    // The screen this session draws on; may be null in unit tests.
    TextScreen* screen = nullptr;
    // Number of this RuntimeThread: 0 for the main one, 1.. for workers.
    int thread_number = 0;

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> parts_;
};

}  // namespace tarvo
