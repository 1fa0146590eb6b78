#include "language/interpreter/registry.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo::interp {
namespace {

struct Table {
    std::mutex mutex;
    std::map<int, Executor> codes;      // group * 256 + code
    std::array<Executor, 32> groups;
    std::vector<WorkerStart> worker_starts;
    std::vector<WorkerInherit> worker_inherits;
    std::map<std::string, OptionHandler, std::less<>> option_words;
};

// Never destroyed: the executors stay callable by threads still ending at
// exit, and a run's end does not spend time taking the table apart.
Table& table() {
    static Table* t = new Table;
    return *t;
}

}  // namespace

void register_executor(int group, int code, Executor executor) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.codes[group * 256 + code] = std::move(executor);
}

void register_group(int group, Executor executor) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (group >= 0 && group < static_cast<int>(t.groups.size())) t.groups[static_cast<std::size_t>(group)] = std::move(executor);
}

const Executor* find_executor(int group, int code) {
    auto& t = table();
    // Registration happens at start-up, before any RuntimeThread runs; the
    // map is not changed while statements are dispatched.
    auto it = t.codes.find(group * 256 + code);
    if (it != t.codes.end()) return &it->second;
    if (group >= 0 && group < static_cast<int>(t.groups.size()) && t.groups[static_cast<std::size_t>(group)])
        return &t.groups[static_cast<std::size_t>(group)];
    return nullptr;
}

void register_option_word(std::string_view word, OptionHandler handler) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.option_words[std::string(word)] = std::move(handler);
}

const OptionHandler* find_option_word(std::string_view word) {
    auto& t = table();
    // Registered at start-up like the executors.
    auto it = t.option_words.find(word);
    return it == t.option_words.end() ? nullptr : &it->second;
}

void register_worker_start(WorkerStart hook) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.worker_starts.push_back(std::move(hook));
}

void prepare_worker(Interpreter& worker) {
    auto& t = table();
    std::vector<WorkerStart> hooks;
    {
        std::lock_guard lock(t.mutex);
        hooks = t.worker_starts;
    }
    for (const WorkerStart& h : hooks) h(worker);
}

void register_worker_inherit(WorkerInherit hook) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.worker_inherits.push_back(std::move(hook));
}

void inherit_worker(Interpreter& starter, Interpreter& worker) {
    auto& t = table();
    std::vector<WorkerInherit> hooks;
    {
        std::lock_guard lock(t.mutex);
        hooks = t.worker_inherits;
    }
    for (const WorkerInherit& h : hooks) h(starter, worker);
}

}  // namespace tarvo::interp
