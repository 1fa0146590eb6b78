/*
 * Keeps one process-wide StatementRunner behind a mutex: registering replaces it, and reading
 * returns a copy so the caller invokes it without holding the lock.
 */
#include "host/runtime/statement_runner.h"

#include <mutex>

namespace tarvo {
namespace {
std::mutex runner_mutex;
StatementRunner& runner_slot() {
    static StatementRunner runner;
    return runner;
}
}  // namespace

void register_statement_runner(StatementRunner runner) {
    std::lock_guard lock(runner_mutex);
    runner_slot() = std::move(runner);
}

StatementRunner registered_statement_runner() {
    std::lock_guard lock(runner_mutex);
    return runner_slot();
}

}  // namespace tarvo
