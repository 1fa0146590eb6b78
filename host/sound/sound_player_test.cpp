/*
 * Tests SoundPlayer against SDL's driver selection through the SDL_AUDIODRIVER variable, restoring
 * it afterwards. An unknown driver name must make every call fail with nothing queued. SDL's dummy
 * driver must accept both a tone and WAV data, and stop() must then empty the queue. write_wave
 * builds a small PCM WAV file on disk for play_wave to load.
 */
#include "host/sound/sound_player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tarvo {
namespace {

// A 16-bit mono WAV file of `samples` samples at 8000 Hz.
void write_wave(const std::string& path, std::uint32_t samples) {
    // Little-endian byte strings, the order in which RIFF stores integers.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data(samples * 2, '\0');
    // Only the high byte of each little-endian sample is set, alternating between two values so
    // that the data is not silence.
    for (std::uint32_t i = 0; i < samples; ++i) data[i * 2 + 1] = char(i % 2 ? 0x20 : 0xE0);
    // Header: the RIFF size is 36 header bytes plus the data; the fmt chunk is 16 bytes long: PCM
    // (1), one channel, 8000 Hz, byte rate 16000 = 8000 * 2, block align 2 and 16 bits.
    std::ofstream(path, std::ios::binary) << "RIFF" << u32(36 + std::uint32_t(data.size())) << "WAVEfmt " << u32(16)
                                          << u16(1) << u16(1) << u32(8000) << u32(16000) << u16(2) << u16(16) << "data"
                                          << u32(std::uint32_t(data.size())) << data;
}

TEST(SoundPlayer, WithoutAnAudioDeviceNothingPlaysAndNothingWaits) {
    ::setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    SoundPlayer player;
    EXPECT_FALSE(player.tone(880, 200));
    EXPECT_FALSE(player.play_wave("/nonexistent.wav"));
    EXPECT_EQ(player.queued_bytes(), 0u);
    ::unsetenv("SDL_AUDIODRIVER");
}

TEST(SoundPlayer, TonesAndWaveFilesAreQueuedWithoutWaiting) {
    // SDL's dummy driver takes samples like a device and plays them nowhere.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        SoundPlayer player;
        // A long tone leaves samples queued when queued_bytes is checked right after the call.
        ASSERT_TRUE(player.tone(880, 2000)) << "the dummy device opens";
        EXPECT_GT(player.queued_bytes(), 0u) << "queued, not waited for";
        // The process id in the name keeps concurrent test runs from sharing the file.
        std::string wave = (std::filesystem::temp_directory_path() / ("tarvo_sound_test_" + std::to_string(::getpid()) + ".wav")).string();
        write_wave(wave, 16000);
        EXPECT_TRUE(player.play_wave(wave));
        EXPECT_GT(player.queued_bytes(), 0u);
        player.stop();
        EXPECT_EQ(player.queued_bytes(), 0u);
        // A missing file fails in SDL_LoadWAV even though the device is already open.
        EXPECT_FALSE(player.play_wave(wave + ".missing"));
        std::filesystem::remove(wave);
    }
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace tarvo
