#include "platform/odbc/odbc_installer.h"

#include <dlfcn.h>
#include <odbcinst.h>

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
    static const Installer loaded = [] {
        Installer a;
        void* lib = ::dlopen(TARVO_ODBCINST_LIBRARY, RTLD_NOW | RTLD_LOCAL);  // stays loaded
        if (!lib) return a;
        bool all = true;
        auto take = [&](auto& f, const char* name) {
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
    if (in.error(1, &code, text, sizeof text, &length) == SQL_SUCCESS && text[0]) message += ": " + std::string(text);
    in.set_mode(ODBC_BOTH_DSN);
    throw OdbcFailure(Stage::Statement, message);
}

bool storable(const std::string& s) { return s.find_first_of("[]=\r\n") == std::string::npos; }

// The user's file only, for as long as one call takes.
struct UserMode {
    const Installer& in;
    explicit UserMode(const Installer& i) : in(i) { in.set_mode(ODBC_USER_DSN); }
    ~UserMode() { in.set_mode(ODBC_BOTH_DSN); }
};

bool exists(const Installer& in, const std::string& name) {
    char value[512] = {};
    // Every key of the section: empty when there is no such section.
    in.read_value(name.c_str(), nullptr, "", value, sizeof value, "ODBC.INI");
    return value[0] != 0;
}

}  // namespace

void add_user_data_source(const std::string& name, const std::string& driver, const Attributes& attributes) {
    const Installer& in = installer();
    if (!storable(name) || !in.valid_dsn(name.c_str())) throw OdbcFailure(Stage::Statement, "not a data source name");
    if (driver.empty() || !storable(driver) || driver.find(';') != std::string::npos)
        throw OdbcFailure(Stage::Statement, "not a driver name");
    for (const auto& [key, value] : attributes)
        if (key.empty() || !storable(key) || value.find_first_of("\r\n") != std::string::npos)
            throw OdbcFailure(Stage::Statement, "not an attribute: " + key);
    UserMode user(in);
    if (!in.write_dsn(name.c_str(), driver.c_str())) failed(in, "the data source cannot be written");
    for (const auto& [key, value] : attributes)
        if (!in.write_value(name.c_str(), key.c_str(), value.c_str(), "ODBC.INI")) {
            in.remove_dsn(name.c_str());  // not left half-made
            failed(in, "the data source cannot be written");
        }
}

bool remove_user_data_source(const std::string& name) {
    const Installer& in = installer();
    if (name.empty() || !storable(name)) return false;
    UserMode user(in);
    if (!exists(in, name)) return false;
    if (!in.remove_dsn(name.c_str())) failed(in, "the data source cannot be removed");
    return true;
}

bool user_data_source_exists(const std::string& name) {
    const Installer& in = installer();
    if (name.empty() || !storable(name)) return false;
    UserMode user(in);
    return exists(in, name);
}

}  // namespace tarvo::odbc
