#pragma once
// The `$` names the variable store does not hold itself: the variables
// refreshed from the clock on every read (`$time`, `$date`, `$d2000`) and the
// names answered by computation (`$dt`, `$` and a letter, `$` and a key name,
// `$w`/`$h` and a metric pair). Plugged into the store as its system provider;
// every other `$` name is left to the store.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "language/expr/field_access.h"
#include "language/sysvars/clock_values.h"
#include "language/sysvars/window_metrics.h"
#include "language/values/value.h"
#include "language/variables/variable_store.h"

namespace tarvo::sysvars {

class SystemVariables final : public expr::VariableSource {
public:
    explicit SystemVariables(vars::VariableStore& store);
    SystemVariables(const SystemVariables&) = delete;
    SystemVariables& operator=(const SystemVariables&) = delete;

    // Sources of the answers; replaceable (tests fix the clock).
    std::function<ClockReading()> clock = read_system_clock;
    std::function<int()> year_pivot = [] { return 0; };
    std::function<WindowInfo(bool main)> window = [](bool) { return WindowInfo{}; };

    // The whole lookup of a `$` name in its fixed order: the store (the
    // refreshed names first refreshed), `$dt`, a letter, a key name, a metric
    // pair. nullopt: the name is unknown.
    std::optional<Value> value(std::string_view name);

    // Writes the current clock values into the store's entries.
    void refresh_clock();

    // --- VariableSource (only the names described above) ---------------------
    std::optional<expr::VariableRef> find(std::string_view name) override;
    Number get_number(int id) override;
    std::string_view get_text(int id) override;
    void set_number(int id, Number v) override;
    void set_text(int id, std::string_view v) override;

private:
    enum class What : std::uint8_t { time, date, d2000, dt, constant, metric };
    struct Slot {
        std::string name;
        What what = What::constant;
        bool main = false;  // metric of the main window
        int index = 0;      // metric index
        std::int64_t number = 0;
        std::string text;
    };
    // The slot of a name this provider answers, -1 when none.
    int resolve(const std::string& key);
    void compute(Slot& s);

    vars::VariableStore& store_;
    std::vector<Slot> slots_;
    std::unordered_map<std::string, int> ids_;
};

// The key code a `$` name stands for (`$ESC`, `$CR`, `$F1`, `$AF10`), 0 when
// the text after `$` is no key name.
int key_code_of_dollar_name(std::string_view name);

}  // namespace tarvo::sysvars
