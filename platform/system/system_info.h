#pragma once
// What the runtime knows of the machine it runs on: the operating-system kind
// and description, available memory, the identity that gives the default
// station number, the user and computer names.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::sys {

// Operating-system kind of Linux: above every Windows kind, so that whatever
// depends on "kind 13 or later" (large toolbar bitmaps, the queried system
// description) applies.
inline constexpr int kOsKindLinux = 18;
int operating_system_kind();

// "caption|version|bitness|service pack|": caption from /etc/os-release
// (PRETTY_NAME, else NAME and VERSION, else "Linux"), version the kernel
// release, bitness "64 bit OS" or "32 bit OS" from the machine name, service
// pack 0.
std::string system_description();
// The same from given texts (for tests and other sources).
std::string describe_system(std::string_view os_release_text, std::string_view kernel_release,
                            std::string_view machine);

// Available physical memory in bytes (MemAvailable, else free pages).
std::uint64_t available_physical_memory();
// MemAvailable of a /proc/meminfo text in bytes; 0 when absent.
std::uint64_t parse_mem_available(std::string_view meminfo);

// Text that identifies this computer from run to run: /etc/machine-id, else
// /var/lib/dbus/machine-id, else the host name.
std::string machine_identity();
// Default station number: the 32-bit FNV-1a hash of the identity text
// (surrounding white space removed) modulo 497, giving 0-496 (496 is where the
// station search wraps to); 0 for an empty identity.
int station_from_identity(std::string_view identity);
int default_station_number();

// Processors this process may run on (its affinity: `taskset` and cpusets
// narrow it), at least 1. Sorts and index builds use a second thread only
// when there are two.
unsigned usable_processors();

// Login name of the user (password database, else $USER, else $LOGNAME).
std::string user_name();
// Host name of the computer.
std::string computer_name();

}  // namespace tarvo::sys
