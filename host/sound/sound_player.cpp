/*
 * Plays sounds through one SDL audio device that is opened on the first tone or play_wave call and
 * kept until the player is destroyed. open() makes a single attempt per player, and tried_ makes
 * every later call fail at once after a failure. tone() synthesises a faded sine as 16-bit mono
 * samples at kRate, and play_wave() loads a WAV file. Both convert their data to the format the
 * device granted (Device::spec) and only queue the bytes, so no call waits for the sound. stop()
 * and queued_bytes() act only on the queue of a device that opened.
 */
#include "host/sound/sound_player.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tarvo {

namespace {
// The rate requested from the device and used to synthesise tones; if the device grants another
// rate, the conversion in tone() resamples.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// id stays 0 until a device opens; spec receives the format SDL granted, and every later
// conversion targets it.
struct SoundPlayer::Device {
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec spec{};
};

SoundPlayer::SoundPlayer() = default;

// The audio subsystem is quit here only when a device had opened; a failed open has already quit
// it, so init and quit stay paired.
SoundPlayer::~SoundPlayer() {
    if (device_ && device_->id) {
        SDL_CloseAudioDevice(device_->id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// Whether the machine could have an audio device at all: a sound server's
// socket or the kernel's sound devices, or a driver named explicitly. Without
// any, SDL's drivers would only print their failures.
static bool audio_possible() {
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && *driver) return true;
    if (std::getenv("PULSE_SERVER")) return true;
    // The error_code overloads of exists report an unreadable path as absent instead of throwing.
    std::error_code error;
    if (std::filesystem::exists("/dev/snd", error)) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (std::filesystem::exists(std::filesystem::path(runtime) / socket, error)) return true;
    return false;
}

bool SoundPlayer::open() {
    // An open device answers true without opening again.
    if (device_) return device_->id != 0;
    // Only one attempt per player: after a failure, every later call returns false without probing
    // the machine again.
    if (tried_) return false;
    tried_ = true;
    if (!audio_possible()) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    auto d = std::make_unique<Device>();
    d->id = SDL_OpenAudioDevice(nullptr, 0, &want, &d->spec, 0);
    if (d->id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Unpausing right away lets queued samples play as soon as they arrive.
    SDL_PauseAudioDevice(d->id, 0);
    device_ = std::move(d);
    return true;
}

bool SoundPlayer::tone(int hertz, int milliseconds) {
    if (!open()) return false;
    hertz = std::clamp(hertz, 20, 20000);
    milliseconds = std::clamp(milliseconds, 1, 5000);
    // Example: 200 ms gives 22050 * 200 / 1000 = 4410 samples.
    const int n = kRate * milliseconds / 1000;
    // The fade is at most kRate / 200 = 110 samples (5 ms) and at most a quarter of the tone, so a
    // 1 ms tone (n = 22) still gets 5-sample edges.
    const int fade = std::min(n / 4, kRate / 200);  // 5 ms edges: no click
    std::vector<Sint16> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // edge rises linearly from 0 at both ends to 1; std::max(fade, 1) keeps the divisor from
        // being zero.
        double edge = std::min({1.0, double(i) / std::max(fade, 1), double(n - 1 - i) / std::max(fade, 1)});
        samples[std::size_t(i)] = Sint16(9000.0 * edge * std::sin(2 * kPi * hertz * i / kRate));
    }
    // The device was opened for 16-bit mono at kRate; convert when it gave something else.
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, kRate, device_->spec.format, device_->spec.channels,
                          device_->spec.freq) < 0)
        return false;
    // SDL_ConvertAudio works in place and may grow the data, so the buffer is len_mult times the
    // input size.
    std::vector<Uint8> buffer(samples.size() * sizeof(Sint16) * std::size_t(std::max(cvt.len_mult, 1)));
    std::memcpy(buffer.data(), samples.data(), samples.size() * sizeof(Sint16));
    cvt.buf = buffer.data();
    cvt.len = int(samples.size() * sizeof(Sint16));
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return false;
    // A tone is added after whatever is still queued and does not clear it, unlike play_wave;
    // len_cvt is used only when a conversion actually ran.
    return SDL_QueueAudio(device_->id, buffer.data(), Uint32(cvt.needed ? cvt.len_cvt : cvt.len)) == 0;
}

bool SoundPlayer::play_wave(const std::string& linux_path) {
    if (!open()) return false;
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    // SDL allocates data; after a successful load every path reaches SDL_FreeWAV.
    if (!SDL_LoadWAV(linux_path.c_str(), &spec, &data, &length)) return false;
    SDL_AudioCVT cvt;
    bool ok = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, device_->spec.format,
                                device_->spec.channels, device_->spec.freq) >= 0;
    if (ok) {
        std::vector<Uint8> buffer(std::size_t(length) * std::size_t(std::max(cvt.len_mult, 1)));
        std::memcpy(buffer.data(), data, length);
        cvt.buf = buffer.data();
        cvt.len = int(length);
        ok = !cvt.needed || SDL_ConvertAudio(&cvt) == 0;
        if (ok) {
            // The queue is cleared only once the file has converted, so a file that fails leaves
            // the current sound playing.
            stop();
            ok = SDL_QueueAudio(device_->id, buffer.data(), Uint32(cvt.needed ? cvt.len_cvt : cvt.len)) == 0;
        }
    }
    SDL_FreeWAV(data);
    return ok;
}

void SoundPlayer::stop() {
    if (device_ && device_->id) SDL_ClearQueuedAudio(device_->id);
}

// Answers 0 when no device is open.
unsigned SoundPlayer::queued_bytes() const { return device_ && device_->id ? SDL_GetQueuedAudioSize(device_->id) : 0; }

}  // namespace tarvo
