#pragma once
// The workers' turn: when the interpreter answers that background workers
// should get their turn, the RuntimeThread runs the hooks registered here
// (the interpreter registers one that reaps the workers that have finished),
// then carries on as after a command's clean-up.
// A Session part: session.part<WorkerTurn>().
#include <functional>
#include <string>
#include <vector>

namespace tarvo {

class Session;

class WorkerTurn {
public:
    using Hook = std::function<void(Session&)>;

    // Registers a hook under a name (for reports); returns its id.
    int add(std::string name, Hook hook);
    void remove(int id);
    bool has(const std::string& name) const;

    // Runs every hook in the order they were added. A hook that throws does
    // not keep the others from running; its failure is kept in failures().
    void run(Session& session);

    const std::vector<std::string>& failures() const { return failures_; }

private:
    struct Entry {
        int id;
        std::string name;
        Hook hook;
    };
    std::vector<Entry> hooks_;
    std::vector<std::string> failures_;
    int next_id_ = 1;
};

}  // namespace tarvo
