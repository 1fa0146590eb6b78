#pragma once
// Start-up of the runtime up to the window: command line, environment,
// memory, arguments, station number, configuration, working directory,
// station file, run file, title and association start; and the file part of
// the shutdown. The window and the RuntimeThread loop are not here.
//
//   StartupInput in;  in.raw_command_line = join_arguments(argv); ...
//   StartupState st = run_startup(in);      // throws TarvoError(32): exit code 4
//   ... run ...
//   shutdown_files(st, history, window_rect);  // once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/startup/configuration.h"
#include "host/startup/run_file.h"
#include "host/startup/station_file.h"

namespace tarvo {

namespace files {
class PathMapper;
}

inline constexpr int kStartupFailureExitCode = 4;
inline constexpr const char* kWindowTitlePrefix = "WinTARVO (5.90)";

struct StartupInput {
    std::string raw_command_line;        // argument 0 first; see join_arguments()
    std::string program_path;            // Linux path of the program; empty: /proc/self/exe
    std::string start_directory;         // Linux; empty: the process's current directory
    int screen_width = 1024;
    int screen_height = 768;
    int colour_depth = 32;
    std::uint64_t available_memory = 0;  // 0: ask the system
    std::vector<std::string> drive_options;  // values of `--drive X=DIR`
    StartupMessage message;              // message boxes; may be empty
    files::PathMapper* mapper = nullptr; // default: the process's mapper
};

struct StartupState {
    std::vector<std::string> arguments;  // argument 0 first, internal code page
    int station = 0;
    std::string working_directory;       // DOS form, trailing `\`
    std::string search_path;             // `;`-separated DOS directories
    std::string procedure_search_path;
    std::string start_directory;         // DOS form, restored at the end of the run

    std::string configuration_file;      // DOS path of the chosen file
    bool configuration_found = false;
    bool init4w = false;                 // the fallback to "init4w" was taken
    Configuration configuration;
    std::string printer_file = "prn5w";
    std::string graph_file = "graf5w";
    std::string font_file = "font5w";

    int os_kind = 0;
    int message_code_page = 4;           // 5 (Windows 1250) for a Czech or Slovak locale, else 4 (ASCII)

    int screen_width = 0, screen_height = 0;       // pixels
    int screen_width10 = 0, screen_height10 = 0;   // tenths of a pixel
    int colour_depth = 0;
    int palette_size = 256;
    int max_columns = 0, max_rows = 0;             // TextScreen capacity

    std::uint64_t usable_memory = 0;
    std::uint32_t work_area_size = 0;

    bool working_directory_ok = false;
    StationFile station_file;
    RunFile run_file;
    std::string run_file_path;           // Linux path of atp000.his in the working directory
    std::string title;
    bool shut_down = false;
};

// Steps 1-12 of the start. Message boxes go through `input.message`.
// Throws TarvoError(32) when there is too little memory; the caller reports it
// and ends with kStartupFailureExitCode.
StartupState run_startup(const StartupInput& input);

// The file part of the shutdown: deletes the station file and writes the run
// file with the history and the window rectangle (none: the rectangle read at
// the start is kept, so a run without a window does not lose the position).
// Runs once; later calls do nothing, whichever thread calls.
void shutdown_files(StartupState& state, std::string_view history, const std::optional<WindowRect>& window);

// The station number query: the station, or while worker RuntimeThreads are
// in use twice the station plus the number of the asking thread (0 for the
// main one), so that every thread has a number of its own.
int station_number(const StartupState& state, bool workers_in_use, int thread_number);

// --- The single steps, for the caller and for tests. ---

// "WinTARVO (5.90) - 126".
std::string window_title(int station);

// Usable memory: `available` limited to the memory limit (units of 128 KB, 0:
// none) and to 2 GB - 1. Throws TarvoError(32) below 10,000 bytes.
std::uint64_t usable_memory(std::uint64_t available, int memory_limit);
// The runtime work area: what is left after the fixed buffers, at most 524,256 bytes.
std::uint32_t work_area_size(std::uint64_t usable);

// TextScreen capacity from the screen size and the configuration.
void text_screen_capacity(int screen_width, int screen_height, const Configuration& config, int& max_columns,
                          int& max_rows);

// Default station number when the arguments give none.
int default_station();

// When exactly one argument follows argument 0 and the program's DOS path has
// ":\ktas\" after its first character (letters in any case), the arguments
// become: argument 0, the program's drive and directory followed by
// "asociace", then the former argument 1.
void apply_association_start(std::vector<std::string>& arguments, const std::string& program_dos_path);

// Adapts the host's message box to start-up messages (texts converted from
// the internal code page to UTF-8).
class HostPort;
StartupMessage message_through(HostPort& host);

// Working-directory check: a drive root gets a probe file "$$$.bak" created
// and deleted (an existing file of that name is left alone); another directory
// is created when missing. False when the directory is not usable.
bool check_working_directory(const std::string& dos_directory, const files::PathMapper& mapper);

// The configuration file choice (both passes). `exists` tells whether a DOS path names a file.
struct ConfigurationChoice {
    std::string file;                // DOS path
    std::string working_directory;   // DOS form, trailing `\`
    bool found = false;
    bool init4w = false;
};
ConfigurationChoice choose_configuration_file(int screen_width, int screen_height, const std::string& brace_name,
                                              const std::string& working_directory,
                                              const std::string& current_directory,
                                              const std::string& program_directory,
                                              const std::function<bool(const std::string&)>& exists);
// Where the chosen configuration file is opened, in order: the chosen DOS path
// itself, then its file name in each directory of the search path. A path or
// directory without a drive is taken on `current_drive`.
std::vector<std::string> configuration_file_candidates(const std::string& chosen, const std::string& search_path,
                                                       char current_drive);
// "init5w.NNN" suffix digits for a screen width; empty below 640.
std::string configuration_width_suffix(int screen_width);

}  // namespace tarvo
