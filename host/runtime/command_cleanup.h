#pragma once
// The per-command clean-up: after every command the RuntimeThread runs the
// hooks that subsystems registered here to close what the command left open
// (channels, file handles, directory searches, temporary allocations).
// A Session part: session.part<CommandCleanup>().
#include <functional>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"

namespace tarvo {

class Session;

class CommandCleanup {
public:
    // What a hook asks for after cleaning up.
    enum Answer : int { kContinue = 0, kEndOfRun = 1, kEndProgram = 2 };
    using Hook = std::function<int(Session&)>;

    // Registers a hook under a name (for reports); returns its id.
    int add(std::string name, Hook hook);
    void remove(int id);

    // Runs every hook, in the order they were added. A hook that throws does
    // not keep the others from running; its failure is kept in failures().
    // Returns the strongest answer of the hooks.
    int run(Session& session);

    // Names and messages of the hooks that failed in the last run.
    const std::vector<std::string>& failures() const { return failures_; }
    // The same failures as runtime errors (a failure that is none becomes the
    // invalid-value error), for the report: what a command left open and
    // could not complete (a print job, a file) is never lost unseen.
    const std::vector<TarvoError>& errors() const { return errors_; }

private:
    struct Entry {
        int id;
        std::string name;
        Hook hook;
    };
    std::vector<Entry> hooks_;
    std::vector<std::string> failures_;
    std::vector<TarvoError> errors_;
    int next_id_ = 1;
};

}  // namespace tarvo
