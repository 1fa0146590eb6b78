#pragma once
// The per-station temporary file "tarvoxxx.tmp" in the working directory,
// held with an exclusive lock for the whole run. Its lock is what tells two
// copies sharing a working directory apart: a copy that finds the file of its
// station held takes the next lower free number.
#include <string>

namespace tarvo {

inline constexpr int kStationFileHeaderSize = 524;
inline constexpr int kStationAttempts = 200;
inline constexpr int kStationWrap = 496;

// "tarvo" + three digits + ".tmp".
std::string station_file_name(int station);

class StationFile {
public:
    StationFile() = default;
    StationFile(StationFile&&) noexcept;
    StationFile& operator=(StationFile&&) noexcept;
    StationFile(const StationFile&) = delete;
    StationFile& operator=(const StationFile&) = delete;
    // Releasing without delete() leaves the file for the next copy to reuse.
    ~StationFile();

    // Claims the file of `station` in `linux_directory`, else the next lower
    // free number (down by `step`, from below 0 on at 496), at most 200
    // attempts. Writes the 524-byte header: `header_text` (the working
    // directory), zeros after it. False when no file could be had (the run
    // goes on without one); station() then keeps the number asked for.
    bool claim(const std::string& linux_directory, int station, const std::string& header_text, int step = 1);

    bool held() const { return fd_ >= 0; }
    int station() const { return station_; }
    const std::string& path() const { return path_; }

    // Deletes the file and lets it go; safe to call more than once.
    void remove();

private:
    int fd_ = -1;
    int station_ = 0;
    std::string path_;
};

}  // namespace tarvo
