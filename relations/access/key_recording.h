#pragma once
// Keys recorded to a file (`_putkey`) and played back from one (`_getkey`).
// Both sit between the session and its host: every key the runtime asks the
// host for passes here. The file is a key script, one key a line: a typed
// character in quotes ("a"), a named key by its name (CR, F1), any other
// code as #NNN; `_getkey` reads the same form.
#include <string>

namespace tarvo {
class Session;
}

namespace tarvo::access {

// A masked (password) field holds a MaskedEntry while it reads keys: those
// keys are never written to a recording. Requests whose description names a
// password ("heslo", "password") are taken as masked too.
struct MaskedEntryState {
    int depth = 0;
};

class MaskedEntry {
public:
    explicit MaskedEntry(Session& session);
    ~MaskedEntry();
    MaskedEntry(const MaskedEntry&) = delete;
    MaskedEntry& operator=(const MaskedEntry&) = delete;

private:
    Session& session_;
};

// Starts recording into `path`: created (or emptied) readable by its owner
// only, or, with `append`, added to (created when missing). Error 45 when it
// cannot be. A recording already running ends first.
void start_recording(Session& session, const std::string& path, bool append);
// Ends the recording (nothing when none runs).
void stop_recording(Session& session);
bool recording(Session& session);

// Takes the keys from `path` until they run out, then from the host again.
// Error 44 when the file cannot be opened or is not a key script.
void start_playback(Session& session, const std::string& path);
void stop_playback(Session& session);

}  // namespace tarvo::access
