#pragma once
// Private to the interpreter: compiled arithmetic kept per text, and what
// running a statement of a cached line resolved (its compiled expression or
// its variable), so that a loop pass does no parsing or name lookup.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "language/expr/arith.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/levels.h"
#include "language/variables/variable_store.h"

namespace tarvo::interp {

// Compiled arithmetic kept per text while no variable was created or released.
struct Interpreter::ArithCache {
    std::uint64_t generation = 0;
    std::unordered_map<std::string, std::shared_ptr<expr::ArithBlock>> blocks;
    // Conditions: null when the condition is not a plain numeric comparison.
    std::unordered_map<std::string, std::shared_ptr<expr::ArithBlock>> conditions;
    // Replaced while a procedure started from inside an expression runs: the
    // machine evaluating that expression keeps its stack.
    // Hashes of texts compiled once and not kept: a text is kept from its
    // second compilation on, so a procedure of many different lines does not
    // fill (and empty) the maps with texts it never meets again.
    std::array<std::size_t, 1024> seen_once{};
    bool second_sighting(std::string_view text) {
        const std::size_t h = std::hash<std::string_view>{}(text) | 1;
        std::size_t& slot = seen_once[h % seen_once.size()];
        if (slot == h) return true;
        slot = h;
        return false;
    }
    std::unique_ptr<expr::ArithMachine> machine = std::make_unique<expr::ArithMachine>();
    expr::AuxVariables aux;

    // The cached line that line_ holds (null when line_ is not one), and the
    // statement of it being run (null when not classified from the cache).
    CachedLine* line = nullptr;
    CachedStatement* statement = nullptr;
    CachedStatement* classified = nullptr;  // what the last classification found or made

    std::shared_ptr<expr::ArithBlock> condition(std::string_view inner, vars::VariableStore& store);
    std::shared_ptr<expr::ArithBlock> get(std::string_view text, expr::ArithMode mode, vars::VariableStore& store);
    // A condition in parentheses that is a plain numeric comparison, compiled;
    // null for anything else. `consumed` gets the bytes up to its ')'.
    std::shared_ptr<expr::ArithBlock> numeric_condition(std::string_view text, vars::VariableStore& store,
                                                        std::size_t* consumed);
    // The running statement's condition: through its memo, or compiled and
    // remembered; nullopt when it is no numeric comparison.
    std::optional<bool> statement_condition(std::string_view text, vars::VariableStore& store, std::size_t* consumed);
    // Only numbers, number variables, comparison and arithmetic signs.
    static bool numeric_only(std::string_view text, vars::VariableStore& store);

    // The memo of the running statement while the variables have not changed.
    CachedStatement* memo(const vars::VariableStore& store) const {
        return statement && statement->generation == store.generation() ? statement : nullptr;
    }
};

}  // namespace tarvo::interp
