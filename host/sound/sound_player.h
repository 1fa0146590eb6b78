#pragma once
// Sound of the window: a generated tone (the beep, the error signal) and
// WAV files, played through SDL audio. Playing only queues the samples: no
// call waits for the sound, and without an audio device (or driver) every
// call answers false and nothing else happens.
#include <memory>
#include <string>

namespace tarvo {

class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // A square-edged sine tone of `hertz` for `milliseconds` (each clamped to a sane range).
    bool tone(int hertz, int milliseconds);
    // A WAV file (any format SDL reads), converted to the device's format.
    bool play_wave(const std::string& linux_path);
    // Drops what is still queued (a new sound replaces the one playing).
    void stop();
    // Samples still waiting to be played, in bytes (for tests).
    unsigned queued_bytes() const;

private:
    bool open();
    struct Device;
    std::unique_ptr<Device> device_;
    bool tried_ = false;
};

}  // namespace tarvo
