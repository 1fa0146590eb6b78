#include "host/runtime/command_cleanup.h"

#include <algorithm>
#include <exception>

#include "host/port/end_of_run.h"

namespace tarvo {

int CommandCleanup::add(std::string name, Hook hook) {
    int id = next_id_++;
    hooks_.push_back({id, std::move(name), std::move(hook)});
    return id;
}

void CommandCleanup::remove(int id) {
    std::erase_if(hooks_, [id](const Entry& e) { return e.id == id; });
}

int CommandCleanup::run(Session& session) {
    failures_.clear();
    errors_.clear();
    int answer = kContinue;
    // A copy: a hook may remove itself or add another while it runs.
    auto hooks = hooks_;
    for (auto& entry : hooks) {
        try {
            answer = std::max(answer, entry.hook(session));
        } catch (const EndOfRun&) {
            throw;  // the run ends (a hook that waited for keys that never come)
        } catch (const TarvoError& e) {
            failures_.push_back(entry.name + ": " + e.what());
            errors_.push_back(e);
        } catch (const std::exception& e) {
            failures_.push_back(entry.name + ": " + e.what());
            errors_.push_back(unexpected_failure(e));
        } catch (...) {
            failures_.push_back(entry.name + ": unknown failure");
            errors_.push_back(TarvoError(kErrorUnexpectedFailure, entry.name));
        }
    }
    return answer;
}

}  // namespace tarvo
