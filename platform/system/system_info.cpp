/*
 * Gathers facts about the machine from os-release files, /proc/meminfo, uname, sysconf, the
 * password database and the scheduler affinity. Each reader answers empty or zero when its source
 * fails, and usually falls back to another source. The parsing functions take their text as
 * arguments, so they can be checked without the real files. The default station number comes from
 * `machine_identity`, whose last fallback is `computer_name`, hashed by `station_from_identity`.
 */
#include "platform/system/system_info.h"

#include <pwd.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvo::sys {

namespace {

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string, which callers take as "try the next
    // source".
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Value of KEY=value in an os-release text, quotes removed.
std::string os_release_value(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // The line must be longer than the key and have '=' right after it, so key "NAME" matches
        // "NAME=Fedora" but not "PRETTY_NAME=…". The first matching line wins.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string_view v = line.substr(key.size() + 1);
        // Quotes are removed only when both ends carry the same quote character.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        // The separator of the description must not appear inside a field.
        std::string out(v);
        for (char& c : out)
            if (c == '|') c = '/';
        return out;
    }
    return {};
}

}  // namespace

int operating_system_kind() { return kOsKindLinux; }

std::string describe_system(std::string_view os_release_text, std::string_view kernel_release,
                            std::string_view machine) {
    std::string caption = os_release_value(os_release_text, "PRETTY_NAME");
    if (caption.empty()) {
        caption = os_release_value(os_release_text, "NAME");
        std::string version = os_release_value(os_release_text, "VERSION");
        if (!caption.empty() && !version.empty()) caption += " " + version;
    }
    if (caption.empty()) caption = "Linux";
    // Machine names containing "64" (x86_64, aarch64) or s390x count as 64-bit; i686 and armv7l
    // count as 32-bit.
    bool wide = machine.find("64") != std::string_view::npos || machine == "s390x";
    std::string release(kernel_release);
    for (char& c : release)
        if (c == '|') c = '/';
    return caption + "|" + release + "|" + (wide ? "64 bit OS" : "32 bit OS") + "|0|";
}

std::string system_description() {
    std::string os = read_text("/etc/os-release");
    if (os.empty()) os = read_text("/usr/lib/os-release");
    struct utsname u {};
    // If uname fails, the description still has all five fields, with an empty kernel release and
    // "32 bit OS".
    if (::uname(&u) != 0) return describe_system(os, "", "");
    return describe_system(os, u.release, u.machine);
}

std::uint64_t parse_mem_available(std::string_view meminfo) {
    std::size_t pos = meminfo.find("MemAvailable:");
    if (pos == std::string_view::npos) return 0;
    // 13 is the length of "MemAvailable:".
    pos += 13;
    while (pos < meminfo.size() && meminfo[pos] == ' ') ++pos;
    std::uint64_t kb = 0;
    while (pos < meminfo.size() && meminfo[pos] >= '0' && meminfo[pos] <= '9') kb = kb * 10 + (meminfo[pos++] - '0');
    // The value is in kB, so 2048 gives 2097152 bytes. Having no digits gives 0, the same as an
    // absent line.
    return kb * 1024;
}

std::uint64_t available_physical_memory() {
    // A zero result from /proc/meminfo falls back to the count of free pages.
    if (std::uint64_t bytes = parse_mem_available(read_text("/proc/meminfo"))) return bytes;
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::string machine_identity() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        // Trimming removes the trailing newline of the file. A file that is empty or only white
        // space moves on to the next path.
        std::string id(trim(read_text(path)));
        if (!id.empty()) return id;
    }
    return computer_name();
}

int station_from_identity(std::string_view identity) {
    identity = trim(identity);
    // An empty identity gives 0, which a hash can also give.
    if (identity.empty()) return 0;
    std::uint32_t h = 2166136261u;
    for (char c : identity) {
        // Casting to unsigned char makes bytes above 127 hash the same whatever the signedness of
        // char; the multiply wraps modulo 2^32.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return static_cast<int>(h % 497u);
}

int default_station_number() { return station_from_identity(machine_identity()); }

std::string user_name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // When sysconf reports no limit, 16384 bytes are used as the buffer size.
    std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    for (const char* var : {"USER", "LOGNAME"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return {};
}

std::string computer_name() {
    char name[256] = {};
    // The name buffer starts zeroed and is one byte larger than the size passed in, so the name
    // stays terminated if it is cut short.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // `std::max` keeps the answer at least 1. `hardware_concurrency` may return 0 and is also
    // guarded.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tarvo::sys
