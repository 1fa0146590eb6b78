#pragma once
// When and how relation files are locked between stations: remote file
// systems always, every file while local_lock is on (the default here,
// where several users on one machine is the usual shared setup).
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {
class TarvoError;
}

namespace tarvo::rel {

struct SharingSettings {
    bool local_lock = true;     // lock files on local file systems too
    bool exact_names = false;   // report one file opened under two spellings
    int tries = 20;             // refusals of a lock before error 28 is reported
    // Rounds of `tries` before the lock gives up with 28; 0: a writer keeps
    // trying, reporting 28 after every round, until the other station lets go.
    int rounds = 0;
    std::chrono::milliseconds pause{25};  // between two tries
    bool quiet_retries = false; // while akk, ari, zuz run: retry without the report
    // Shows error 28 between two rounds of tries; empty: not shown.
    std::function<void(const TarvoError&)> report;
    // The log window ("Ještě uzamčeno", the two-spellings message).
    std::function<void(std::string_view)> log;
    // The current procedure line for "Na radku xxxxxx".
    std::function<std::string()> current_line;
};

// The file lies on a file system of another machine (NFS, SMB/CIFS, ...).
bool on_remote_file_system(int fd);
// Locks apply to this file: remote, or local_lock on.
bool locks_apply(int fd, const SharingSettings& settings);

}  // namespace tarvo::rel
