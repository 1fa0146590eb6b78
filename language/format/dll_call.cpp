/*
 * Carries out dll() after checks. The library name is converted to UTF-8 and its trailing blanks
 * are cut. A bare name is looked for in each allowed directory and a name with a directory part is
 * taken as given. The found file must, once links are resolved, lie inside an allowed directory.
 * It is then opened with dlopen, the function is found with dlsym, and it is called with the text
 * and the number. Every refusal is a TarvoError that names its reason.
 */
#include "language/format/dll_call.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "language/format/functions.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Every refusal message starts with "dll(): ".
[[noreturn]] void refuse(const std::string& why) { throw TarvoError(kErrDllRefused, "dll(): " + why); }

// Compares whole path components, so /a/bc/x.so is not inside /a/b, although the strings share a
// prefix.
bool inside(const fs::path& file, const fs::path& dir) {
    auto f = file.begin(), d = dir.begin();
    for (; d != dir.end(); ++d, ++f) {
        if (d->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return true;
}

// The canonical path of the library if it lies inside an allowed directory.
std::string resolve(const std::vector<std::string>& dirs, const std::string& name) {
    // The error_code overloads are used so that a missing file skips a candidate instead of
    // throwing.
    std::error_code ec;
    std::vector<fs::path> candidates;
    fs::path given(name);
    // A name with a directory part is tried only as given, relative to the working directory when
    // not absolute.
    if (given.has_parent_path()) {
        candidates.push_back(given);
    } else {
        for (const std::string& d : dirs) candidates.push_back(fs::path(d) / given);
    }
    for (const fs::path& cand : candidates) {
        fs::path real = fs::canonical(cand, ec);
        if (ec || !fs::is_regular_file(real, ec)) continue;
        // Each allowed directory is resolved too, so both sides of the comparison are free of
        // links.
        for (const std::string& d : dirs) {
            fs::path dir = fs::canonical(d, ec);
            if (!ec && inside(real, dir)) return real.string();
        }
        // A candidate that exists but lies outside every allowed directory ends the search with
        // this refusal; later candidates are not tried.
        refuse("knihovna " + name + " neleží v povoleném adresáři (nastavení dll adresářů)");
    }
    refuse("knihovna " + name + " nenalezena v povolených adresářích");
}

}  // namespace

std::int64_t call_library(const std::vector<std::string>& dirs, std::string_view library, std::string_view function,
                          std::string_view text, std::int64_t number) {
    // Names come in the internal page; the file system speaks UTF-8.
    std::string name = to_utf8(library);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // An empty directory list refuses before the name is looked at.
    if (dirs.empty()) refuse("volání knihoven není povoleno: konfigurace neuvádí žádný adresář knihoven");
    if (name.empty()) refuse("chybí jméno knihovny");
    std::string path = resolve(dirs, name);

    // Libraries stay loaded for the run, as a procedure calls them repeatedly.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) refuse(std::string("knihovnu nelze zavést: ") + dlerror());
    std::string symbol(function);
    using Entry = long (*)(const char*, long);
    void* sym = dlsym(handle, symbol.c_str());
    if (!sym) refuse("funkce " + symbol + " v knihovně " + name + " nenalezena");
    std::string arg(text);
    // The text is copied into a std::string so the callee gets a NUL-terminated buffer; the number
    // is passed as long.
    return static_cast<std::int64_t>(reinterpret_cast<Entry>(sym)(arg.c_str(), static_cast<long>(number)));
}

}  // namespace tarvo
