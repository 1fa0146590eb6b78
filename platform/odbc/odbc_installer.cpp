/*
 * Adds, removes and looks up user data sources in the ODBC installer's ini files, loading the
 * installer library with dlopen on first use. Each public call gets the entry points from
 * installer(), which throws OdbcFailure with Stage::Library if any of them is missing. Names that
 * could break an ini line are then rejected before any file is touched. Reads and writes run with
 * the installer switched to the user's file for the length of one call, through UserMode. A
 * mutex-guarded set records the sources removed in this run, so removed_in_this_run can tell them
 * apart from sources that never existed.
 */
#include "platform/odbc/odbc_installer.h"

#include <dlfcn.h>
#include <odbcinst.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <type_traits>

#include "platform/odbc/odbc_api.h"

namespace tarvo::odbc {
namespace {

// The installer's entry points, looked up on first use.
struct Installer {
    decltype(&SQLSetConfigMode) set_mode = nullptr;
    decltype(&SQLWriteDSNToIni) write_dsn = nullptr;
    decltype(&SQLRemoveDSNFromIni) remove_dsn = nullptr;
    decltype(&SQLValidDSN) valid_dsn = nullptr;
    decltype(&SQLWritePrivateProfileString) write_value = nullptr;
    decltype(&SQLGetPrivateProfileString) read_value = nullptr;
    decltype(&SQLInstallerError) error = nullptr;
    bool complete = false;
};

const Installer& installer() {
    // The lambda runs once, and a failed load is kept, so every later call throws again without
    // retrying dlopen.
    static const Installer loaded = [] {
        Installer a;
        void* lib = ::dlopen(TARVO_ODBCINST_LIBRARY, RTLD_NOW | RTLD_LOCAL);  // stays loaded
        if (!lib) return a;
        bool all = true;
        auto take = [&](auto& f, const char* name) {
            // dlsym returns void*; the cast targets the member's own pointer type, so each take
            // call needs only the symbol's name.
            f = reinterpret_cast<std::decay_t<decltype(f)>>(::dlsym(lib, name));
            all = all && f;
        };
        take(a.set_mode, "SQLSetConfigMode");
        take(a.write_dsn, "SQLWriteDSNToIni");
        take(a.remove_dsn, "SQLRemoveDSNFromIni");
        take(a.valid_dsn, "SQLValidDSN");
        take(a.write_value, "SQLWritePrivateProfileString");
        take(a.read_value, "SQLGetPrivateProfileString");
        take(a.error, "SQLInstallerError");
        // The installer counts as usable only when all seven symbols resolved; one missing entry
        // point makes every public call fail.
        a.complete = all;
        return a;
    }();
    if (!loaded.complete)
        throw OdbcFailure(Stage::Library, "the ODBC installer library " TARVO_ODBCINST_LIBRARY " cannot be loaded");
    return loaded;
}

// The installer's first message, or `what` when it has none.
[[noreturn]] void failed(const Installer& in, const std::string& what) {
    DWORD code = 0;
    char text[SQL_MAX_MESSAGE_LENGTH] = {};
    WORD length = 0;
    std::string message = what;
    // Only the first error record is read, and it is appended only when it has text.
    if (in.error(1, &code, text, sizeof text, &length) == SQL_SUCCESS && text[0]) message += ": " + std::string(text);
    // Puts the installer back in both-file mode before the exception leaves.
    in.set_mode(ODBC_BOTH_DSN);
    throw OdbcFailure(Stage::Statement, message);
}

// Brackets, '=' and line breaks would end or split an ini section header or key line, so names and
// keys holding any of them are refused.
bool storable(const std::string& s) { return s.find_first_of("[]=\r\n") == std::string::npos; }

// The user's file only, for as long as one call takes.
struct UserMode {
    const Installer& in;
    explicit UserMode(const Installer& i) : in(i) { in.set_mode(ODBC_USER_DSN); }
    ~UserMode() { in.set_mode(ODBC_BOTH_DSN); }
};

// Whether `file` has the section `name` (its keys: empty when there is none).
bool has_section(const Installer& in, const std::string& name, const char* file) {
    char value[512] = {};
    // A null key asks for the section's key names, so an empty result means the file has no such
    // section.
    in.read_value(name.c_str(), nullptr, "", value, sizeof value, file);
    return value[0] != 0;
}

bool exists(const Installer& in, const std::string& name) { return has_section(in, name, "ODBC.INI"); }

// The sources this process removed (and has not added again).
std::mutex removed_lock;
std::set<std::string> removed;

}  // namespace

void add_user_data_source(const std::string& name, const std::string& driver, const Attributes& attributes) {
    const Installer& in = installer();
    if (!storable(name) || !in.valid_dsn(name.c_str())) throw OdbcFailure(Stage::Statement, "not a data source name");
    if (driver.empty() || !storable(driver) || driver.find(';') != std::string::npos)
        throw OdbcFailure(Stage::Statement, "not a driver name");
    for (const auto& [key, value] : attributes)
        if (key.empty() || !storable(key) || value.find_first_of("\r\n") != std::string::npos)
            throw OdbcFailure(Stage::Statement, "not an attribute: " + key);
    std::error_code error;
    // A driver holding '/' is taken as the path of a library file; any other driver must be a
    // section of ODBCINST.INI.
    const bool known = driver.find('/') != std::string::npos ? std::filesystem::is_regular_file(driver, error)
                                                              : has_section(in, driver, "ODBCINST.INI");
    if (!known) throw OdbcFailure(Stage::Statement, "no such driver: " + driver);
    UserMode user(in);
    if (!in.write_dsn(name.c_str(), driver.c_str())) failed(in, "the data source cannot be written");
    for (const auto& [key, value] : attributes)
        if (!in.write_value(name.c_str(), key.c_str(), value.c_str(), "ODBC.INI")) {
            in.remove_dsn(name.c_str());  // not left half-made
            failed(in, "the data source cannot be written");
        }
    // A source added again no longer counts as removed in this run.
    std::lock_guard<std::mutex> hold(removed_lock);
    removed.erase(name);
}

bool remove_user_data_source(const std::string& name) {
    const Installer& in = installer();
    if (name.empty() || !storable(name)) return false;
    UserMode user(in);
    // The check runs in user mode, so a system source with the same name gives false and is left
    // alone.
    if (!exists(in, name)) return false;
    if (!in.remove_dsn(name.c_str())) failed(in, "the data source cannot be removed");
    std::lock_guard<std::mutex> hold(removed_lock);
    removed.insert(name);
    return true;
}

bool user_data_source_exists(const std::string& name) {
    const Installer& in = installer();
    if (name.empty() || !storable(name)) return false;
    UserMode user(in);
    return exists(in, name);
}

bool removed_in_this_run(const std::string& name) {
    {
        // The lock is scoped so that it is released before the installer's files are read.
        std::lock_guard<std::mutex> hold(removed_lock);
        if (!removed.contains(name)) return false;
    }
    const Installer& in = installer();
    // If the source has been written again since, by any means, this gives false.
    return !has_section(in, name, "ODBC.INI");  // both the user's and the system's file
}

}  // namespace tarvo::odbc
