/*
 * Carries out the $-statements, each of which writes its answers into system variables of the
 * store, and attaches the provider for the predefined $-variables. attach keeps one
 * SystemVariables per store in the session's SysvarsState and gives it callbacks that read the
 * year pivot and the window through the session at query time. run_statement switches on the
 * statement code and uses that state for the station, the printer, thread states and a random
 * engine. Small helpers ask the system for memory, machine width, addresses and language.
 */
#include "language/sysvars/dollar_statements.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "host/keyboard/typed_keys.h"
#include "host/messages/checked_number.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/format/format_context.h"
#include "language/sysvars/predefined.h"
#include "platform/system/system_info.h"

namespace tarvo::sysvars {

namespace {

WindowInfo session_window(Session& session, bool main) { return window_info(session.screen, main); }

// Counts whole mebibytes, rounded down, so 1.5 MiB gives 1.
std::int64_t megabytes(std::uint64_t bytes) { return static_cast<std::int64_t>(bytes / (1024 * 1024)); }

std::uint64_t total_physical_memory() {
    // sysconf answers -1 on failure, and then 0 bytes is reported.
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

bool machine_is_64_bit() {
    utsname u{};
    // If uname fails, the pointer width of this build decides.
    if (uname(&u) != 0) return sizeof(void*) == 8;
    std::string_view m = u.machine;
    // Machine names such as x86_64 or aarch64 contain "64".
    return m.find("64") != std::string_view::npos || m == "s390x";
}

void key_statement(Session& session, vars::VariableStore& store) {
    int code = keyboard::wait_key_typed_first(session, "$key");  // keys typed by .put $key first
    store.set_system_number("$strlen", code);
    store.set_system_number("$exstat", 0);  // no shift-state value reaches the runtime
    // $strlen gets the key code and $key its character. Codes outside 1-255 give a blank.
    char c = code > 0 && code < 256 ? static_cast<char>(code) : ' ';
    store.set_system_text("$key", std::string(1, c));
}

}  // namespace

SystemVariables& attach(Session& session, vars::VariableStore& store) {
    auto& state = session.part<SysvarsState>();
    // A repeated call for the same store returns the provider made before. A different store gets
    // the predefined variables installed and a new provider in place of the old one.
    if (state.provider && state.attached_to == &store) return *state.provider;
    install_predefined(store);
    state.provider = std::make_unique<SystemVariables>(store);
    state.attached_to = &store;
    Session* s = &session;
    // Both callbacks hold the session pointer, so the pivot and the window are read afresh on each
    // query.
    state.provider->year_pivot = [s] { return s->part<FormatContext>().year_pivot; };
    state.provider->window = [s](bool main) { return session_window(*s, main); };
    store.set_system_provider(state.provider.get());
    // Readers that ask the store itself see the start of the session, not the placeholders.
    state.provider->refresh_clock();
    return *state.provider;
}

std::string first_ipv4_address() {
    ifaddrs* list = nullptr;
    std::string found = "127.0.0.1";
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        char buf[INET_ADDRSTRLEN];
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) {
            found = buf;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

int language_identifier(std::string_view locale) {
    // Only the first two letters of the locale count, so "cs_CZ.UTF-8" gives 0x05. Anything
    // unlisted, an empty string included, gives 0x09.
    std::string_view lang = locale.substr(0, 2);
    if (lang == "cs") return 0x05;
    if (lang == "sk") return 0x1B;
    if (lang == "de") return 0x07;
    if (lang == "pl") return 0x15;
    if (lang == "hu") return 0x0E;
    return 0x09;  // English, also for "C" and "POSIX"
}

void run_statement(Session& session, vars::VariableStore& store, int code, std::string_view args,
                   const FlagSettings& flags) {
    auto& state = session.part<SysvarsState>();
    switch (code) {
    case kKey: key_statement(session, store); break;
    case kVideo: {
        WindowInfo w = session_window(session, true);
        store.set_system_number("$strlen", w.screen_rows);
        store.set_system_number("$filerr", w.screen_columns);
        break;
    }
    case kTerm: store.set_system_number("$strlen", 0); break;  // the runtime's own window, no terminal
    case kAtp:
        store.set_system_number("$strlen", state.station);
        store.set_system_number("$filerr", session.thread_number);
        break;
    case kVer: store.set_system_text("$ver", kVersionText); break;
    case kVid: store.set_system_text("$vid", vid_string(session_window(session, true))); break;
    case kPrn: {
        PrinterFacts p = state.printer();
        store.set_system_text("$prn", prn_string(p));
        store.set_system_number("$filerr", p.ready ? 1 : 0);
        break;
    }
    case kFlg: store.set_system_text("$flg", flg_string(flags)); break;
    case kMouse: store.set_system_flag("$mouse", true); break;
    case kPc: {
        store.set_system_number("$strlen", megabytes(sys::available_physical_memory()));
        store.set_system_number("$exstat", static_cast<std::int64_t>(std::thread::hardware_concurrency()));
        store.set_system_number("$stav", sys::operating_system_kind());
        store.set_system_number("$poc1", megabytes(total_physical_memory()));
        // LC_ALL wins over LANG, and a variable that is set but empty counts as not set.
        const char* lang = std::getenv("LC_ALL");
        if (!lang || !*lang) lang = std::getenv("LANG");
        store.set_system_number("$filerr", language_identifier(lang ? lang : ""));
        store.set_system_number("$poc2", machine_is_64_bit() ? 64 : 32);
        break;
    }
    case kWin: store.set_system_text("$win", win_string(session_window(session, false))); break;
    case kWino: store.set_system_text("$wino", wino_string(session_window(session, false))); break;
    case kCom:
        // No serial port is open through this session.
        store.set_system_text("$com", "");
        store.set_system_number("$strlen", 0);
        break;
    case kNet: {
        // The engine is seeded once, on the first $net, and then reused. guid and uuid come from
        // separate draws.
        if (!state.random) state.random.emplace(std::random_device{}());
        store.set_system_text("$pcname", sys::computer_name());
        store.set_system_text("$username", sys::user_name());
        store.set_system_text("$ip", padded_ipv4(first_ipv4_address()));
        store.set_system_text("$guid", new_identifier(*state.random).guid);
        store.set_system_text("$uuid", new_identifier(*state.random).uuid);
        break;
    }
    case kOs: store.set_system_text("$os", sys::system_description()); break;
    case kThr: {
        // The thread number is the leading number of the arguments. Its state goes to both $thr
        // and $strlen.
        int n = static_cast<int>(leading_number(args, kInt32Low, kInt32High, 16));
        int st = state.thread_state(n);
        store.set_system_number("$thr", st);
        store.set_system_number("$strlen", st);
        break;
    }
    case kNprn: store.set_system_text("$nprn", margins_string(state.printer().margins)); break;
    default: break;
    }
}

}  // namespace tarvo::sysvars
