/*
 * Hooks are kept in the order added, each with an id from a counter starting at 1, so remove()
 * drops only the hook with that id. run() clears the previous failures and calls a copy of the
 * list. For each hook that throws, it records "name: what()" for a std::exception or just the name
 * for anything else.
 */
#include "host/runtime/worker_turn.h"

#include <algorithm>
#include <exception>

namespace tarvo {

int WorkerTurn::add(std::string name, Hook hook) {
    hooks_.push_back({next_id_, std::move(name), std::move(hook)});
    return next_id_++;
}

void WorkerTurn::remove(int id) {
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [id](const Entry& e) { return e.id == id; }),
                 hooks_.end());
}

bool WorkerTurn::has(const std::string& name) const {
    return std::any_of(hooks_.begin(), hooks_.end(), [&](const Entry& e) { return e.name == name; });
}

void WorkerTurn::run(Session& session) {
    failures_.clear();
    // A copy: a hook may add or remove hooks.
    std::vector<Entry> hooks = hooks_;
    for (const auto& e : hooks) {
        try {
            e.hook(session);
        } catch (const std::exception& ex) {
            failures_.push_back(e.name + ": " + ex.what());
        } catch (...) {
            failures_.push_back(e.name);
        }
    }
}

}  // namespace tarvo
