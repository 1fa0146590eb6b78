/*
 * Records which thread owns the keyboard as one process-wide optional thread id guarded by a
 * mutex. Claiming overwrites any owner, releasing clears only the caller's own claim, and the
 * query is true only when some other thread owns it.
 */
#include "host/keyboard/keyboard_owner.h"

#include <mutex>
#include <optional>
#include <thread>

namespace tarvo::keyboard {
namespace {

std::mutex owner_mutex;
std::optional<std::thread::id> owner;

}  // namespace

void claim_keyboard() {
    std::lock_guard lock(owner_mutex);
    owner = std::this_thread::get_id();
}

void release_keyboard() {
    std::lock_guard lock(owner_mutex);
    // A thread whose claim was taken over cannot clear the new owner's claim.
    if (owner == std::this_thread::get_id()) owner.reset();
}

bool keyboard_held_elsewhere() {
    std::lock_guard lock(owner_mutex);
    return owner && *owner != std::this_thread::get_id();
}

}  // namespace tarvo::keyboard
