#pragma once
// The `$` statements (group 16): each queries the session or the machine and
// stores its answer in system variables. Codes as the statement vocabulary
// numbers them.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "language/sysvars/system_variables.h"
#include "language/sysvars/templates.h"
#include "language/variables/variable_store.h"

namespace tarvo {
class Session;
}

namespace tarvo::sysvars {

enum StatementCode : int {
    kKey = 0, kVideo = 1, kTerm = 2, kAtp = 3, kVer = 4, kVid = 5, kPrn = 6, kFlg = 7, kMouse = 8,
    kPc = 9, kWin = 10, kWino = 11, kCom = 12, kNet = 13, kOs = 14, kThr = 15, kNprn = 16,
};

// The 16-character version string of `$ver`.
inline constexpr std::string_view kVersionText = "Tarvo 5.90 Linux";

// Per-session state of this module: the provider plugged into the store and
// the facts other subsystems supply when they exist.
struct SysvarsState {
    std::unique_ptr<SystemVariables> provider;
    const vars::VariableStore* attached_to = nullptr;
    // The current printer (the print engine fills this in); none by default.
    std::function<PrinterFacts()> printer = [] { return PrinterFacts{}; };
    // State of worker thread `n` for `$thr` (0: not running); none by default.
    std::function<int(int n)> thread_state = [](int) { return 0; };
    int station = 0;
    std::optional<std::mt19937_64> random;
};

// Plugs the system variables into a session's store: the predefined
// variables in order, the provider for refreshed and computed names, the
// screen of the session for the window metrics, the session's year pivot.
// Done once per store; later calls return the same provider.
SystemVariables& attach(Session& session, vars::VariableStore& store);

// Runs statement `code` with its argument text.
void run_statement(Session& session, vars::VariableStore& store, int code, std::string_view args,
                   const FlagSettings& flags);

// The first IPv4 address of the computer that is not a loopback one
// ("127.0.0.1" when there is none), dotted.
std::string first_ipv4_address();
// The primary language identifier of a locale name ("cs_CZ.UTF-8" -> 5).
int language_identifier(std::string_view locale);

}  // namespace tarvo::sysvars
