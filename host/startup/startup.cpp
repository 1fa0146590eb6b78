/*
 * Brings the runtime up to the point where its window opens, and provides the file part of the
 * shutdown. run_startup runs its steps in a fixed order. Drive options and the start directory
 * come first, then the command line, environment, memory, arguments and station number. After that
 * it chooses and reads the configuration, checks the working directory, claims the station file,
 * reads the run file, sets the title and applies the association start. Every later step uses the
 * working directory, search path and station number that earlier steps settled. shutdown_files
 * undoes the station claim and writes the run file.
 */
#include "host/startup/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fcntl.h>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/startup/argument_scan.h"
#include "host/startup/command_line.h"
#include "platform/files/path_mapper.h"
#include "platform/files/station_temporary.h"
#include "platform/system/system_info.h"

namespace tarvo {

namespace {

// Used when the arguments give no search path; each directory ends with `;`.
constexpr const char* kDefaultSearchPath = "\\wintarvo;c:\\wintarvo;\\tr;c:\\tr;";
constexpr std::uint64_t kMemoryCeiling = 0x7FFFFFFF;  // 2 GB - 1
constexpr std::uint64_t kMemoryFloor = 10000;
constexpr std::uint32_t kWorkAreaLimit = 524256;
// Command buffer, line buffers and the hand-off of the RuntimeThread.
constexpr std::uint64_t kFixedBuffers = 4 * kLineBufferLength;

// Only regular files count, so a directory with a configuration file's name is never chosen; an
// unmappable (empty) path gives false.
bool is_file(const std::string& linux_path) {
    struct stat st {};
    return !linux_path.empty() && ::stat(linux_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty directory becomes "\", the root of the current drive.
std::string with_backslash(std::string dir) {
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

// "C:\A\B\file" -> "C:\A\B\".
std::string dos_directory_of(const std::string& dos_path) {
    // A path without a backslash, such as "C:file", gives an empty directory.
    auto p = dos_path.rfind('\\');
    return p == std::string::npos ? std::string() : dos_path.substr(0, p + 1);
}

std::string program_path_of(const StartupInput& in) {
    if (!in.program_path.empty()) return in.program_path;
    std::string buf(PATH_MAX, '\0');
    // readlink does not add a terminator, so the string is cut to the length it returns; on
    // failure the program path stays empty and callers fall back to other directories.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

int message_page_of_locale() {
    // Only the first variable that is set and non-empty decides. With LC_ALL="en_US" and
    // LANG="cs_CZ", the result is ASCII.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string_view s = v;
        return s.substr(0, 2) == "cs" || s.substr(0, 2) == "sk" ? kPageWin1250 : kPageAscii;
    }
    return kPageAscii;
}

}  // namespace

std::string window_title(int station) {
    char buf[64];
    // Wraps any station into 0-999: 1126 gives "126" and -1 gives "999".
    std::snprintf(buf, sizeof buf, "%s - %03d", kWindowTitlePrefix, ((station % 1000) + 1000) % 1000);
    return buf;
}

std::uint64_t usable_memory(std::uint64_t available, int memory_limit) {
    std::uint64_t usable = available;
    // Example: a limit of 16 caps memory at 16 × 131072 = 2,097,152 bytes; 0 or a negative limit
    // caps nothing. A positive limit alone can never fall below the 10,000-byte floor, so only
    // small `available` memory throws.
    if (memory_limit > 0) usable = std::min<std::uint64_t>(usable, static_cast<std::uint64_t>(memory_limit) * 131072);
    usable = std::min(usable, kMemoryCeiling);
    if (usable < kMemoryFloor) throw TarvoError(32, "memory");
    return usable;
}

std::uint32_t work_area_size(std::uint64_t usable) {
    // Guards the subtraction against underflow; the 524,256 cap keeps the result within 32 bits.
    std::uint64_t rest = usable > kFixedBuffers ? usable - kFixedBuffers : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rest, kWorkAreaLimit));
}

void text_screen_capacity(int screen_width, int screen_height, const Configuration& config, int& max_columns,
                          int& max_rows) {
    // Four pixels per column and six per row: 1024×768 gives 256 columns and 128 rows. A fixed
    // configuration size can only raise these.
    max_columns = screen_width / 4;
    max_rows = screen_height / 6;
    if (config.columns_fixed) max_columns = std::max(max_columns, config.columns);
    if (config.rows_fixed) max_rows = std::max(max_rows, config.rows);
}

int station_number(const StartupState& state, bool workers_in_use, int thread_number) {
    // Station 126 with workers gives 252 for the main thread and 253 for thread 1.
    return workers_in_use ? state.station * 2 + thread_number : state.station;
}

int default_station() { return sys::default_station_number(); }

void apply_association_start(std::vector<std::string>& arguments, const std::string& program_dos_path) {
    // At least 8 characters are needed so that characters 1-7 can be compared. Example:
    // "C:\KTAS\p.exe" with argument "doc" gives {argument 0, "C:\KTAS\asociace", "doc"}; only a
    // ktas directly under the drive root matches.
    if (arguments.size() != 2 || program_dos_path.size() < 8) return;
    std::string marker = program_dos_path.substr(1, 7);
    for (char& c : marker)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (marker != ":\\ktas\\") return;
    std::string document = arguments[1];
    arguments.resize(1);
    arguments.push_back(dos_directory_of(program_dos_path) + "asociace");
    arguments.push_back(std::move(document));
}

bool check_working_directory(const std::string& dos_directory, const files::PathMapper& mapper) {
    std::string linux = mapper.to_linux(dos_directory);
    if (linux.empty()) return false;
    // A root is exactly "X:\"; only a root gets the write probe.
    bool root = dos_directory.size() == 3 && dos_directory[1] == ':' && dos_directory[2] == '\\';
    if (root) {
        // Avoids "//$$$.bak" when the drive maps to "/".
        std::string probe = (linux == "/" ? std::string() : linux) + "/$$$.bak";
        // O_EXCL: a file of that name that is already there is never touched.
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        // When the probe name already exists, a write-access test on the directory decides
        // instead.
        if (errno == EEXIST) return ::access(linux.c_str(), W_OK) == 0;
        return false;
    }
    std::error_code ec;
    // An existing non-root directory passes without a write test; otherwise it is created with its
    // parents.
    if (std::filesystem::is_directory(linux, ec)) return true;
    std::filesystem::create_directories(linux, ec);
    return !ec && std::filesystem::is_directory(linux, ec);
}

std::string configuration_width_suffix(int w) {
    // Example: 1366 gives "128", 1024 gives "102", and 639 gives no suffix.
    if (w >= 1900) return "190";
    if (w >= 1600) return "160";
    if (w >= 1280) return "128";
    if (w >= 1020) return "102";
    if (w >= 800) return "080";
    if (w >= 640) return "064";
    return {};
}

ConfigurationChoice choose_configuration_file(int screen_width, int screen_height, const std::string& brace_name,
                                              const std::string& working_directory,
                                              const std::string& current_directory,
                                              const std::string& program_directory,
                                              const std::function<bool(const std::string&)>& exists) {
    char size_name[32];
    // 1024×768 gives "10240768.i5w"; clamping keeps each part to four digits.
    std::snprintf(size_name, sizeof size_name, "%04d%04d.i5w", std::clamp(screen_width, 0, 9999),
                  std::clamp(screen_height, 0, 9999));
    // Tries the names in a fixed order; the first that exists is taken, and its pass directory
    // becomes the working directory.
    auto pass = [&](const std::string& dir, ConfigurationChoice& out) {
        std::vector<std::pair<std::string, bool>> names;  // path, is init4w
        names.emplace_back(dir + size_name, false);
        if (!brace_name.empty()) {
            // A brace name with a drive or a leading backslash is used as it stands; otherwise it
            // is taken relative to the pass directory.
            bool absolute = (brace_name.size() >= 2 && brace_name[1] == ':') || brace_name[0] == '\\';
            names.emplace_back(absolute ? brace_name : dir + brace_name, false);
        }
        if (auto suffix = configuration_width_suffix(screen_width); !suffix.empty())
            names.emplace_back(dir + "init5w." + suffix, false);
        // The current directory's init5w is tried in both passes, before the pass directory's own
        // init5w.
        names.emplace_back(with_backslash(current_directory) + "init5w", false);
        names.emplace_back(dir + "init5w", false);
        names.emplace_back(dir + "init4w", true);
        for (const auto& [name, four] : names) {
            if (exists(name)) {
                out.file = name;
                out.found = true;
                out.init4w = four;
                out.working_directory = dir;
                return true;
            }
        }
        return false;
    };
    ConfigurationChoice choice;
    std::string wd = with_backslash(working_directory);
    if (pass(wd, choice)) return choice;
    std::string pd = with_backslash(program_directory);
    // Reached only when the working directory has none of the names; a hit here moves the working
    // directory to the program's directory.
    if (pass(pd, choice)) return choice;
    // Nothing found: "init5w" of the program directory (missing, so the
    // defaults apply), and the working directory stays where the program was
    // started rather than moving to the program's directory.
    choice.file = pd + "init5w";
    choice.working_directory = wd;
    return choice;
}

std::vector<std::string> configuration_file_candidates(const std::string& chosen, const std::string& search_path,
                                                       char current_drive) {
    // "\tr\init5w" on drive 'C' becomes "C:\tr\init5w"; a drive of 0 leaves the path as it is.
    auto on_drive = [&](std::string path) {
        bool has_drive = path.size() >= 2 && path[1] == ':';
        if (!has_drive && current_drive) path = std::string(1, current_drive) + ":" + path;
        return path;
    };
    std::vector<std::string> out;
    auto add = [&](const std::string& path) {
        // Exact string match, so the chosen path is not repeated when a search directory gives the
        // same path.
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    };
    if (chosen.empty()) return out;
    add(on_drive(chosen));
    // The file name follows the last `\` or `:`, so "C:init5w" gives "init5w"; a chosen path
    // ending in `\` yields only itself.
    std::size_t slash = chosen.find_last_of("\\:");
    std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (name.empty()) return out;
    std::size_t start = 0;
    while (start < search_path.size()) {
        std::size_t end = search_path.find(';', start);
        if (end == std::string::npos) end = search_path.size();
        std::string dir = search_path.substr(start, end - start);
        start = end + 1;
        // Empty entries from ";;" or a trailing `;` are skipped.
        if (dir.empty()) continue;
        // A directory ending in `:` stays drive-relative: "D:" gives "D:init5w".
        if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
        add(on_drive(dir + name));
    }
    return out;
}

StartupMessage message_through(HostPort& host) {
    // Captures `host` by reference, so the returned function must not be called after `host` is
    // gone.
    return [&host](std::string_view caption, std::string_view text) {
        host.message_box(to_utf8(caption), to_utf8(text), MessageButtons::ok, MessageIcon::error);
    };
}

StartupState run_startup(const StartupInput& in) {
    files::PathMapper& mapper = in.mapper ? *in.mapper : files::path_mapper();
    StartupState st;
    auto say = [&](std::string_view caption, std::string_view text) {
        if (in.message) in.message(caption, text);
    };
    for (const auto& option : in.drive_options)
        if (!mapper.map_drive_option(option)) say("Chyba", "--drive " + option);

    if (!in.start_directory.empty()) {
        // An unmappable start directory is ignored and the current directory stays.
        std::string dos = mapper.to_dos(in.start_directory);
        if (!dos.empty()) mapper.change_directory(dos);
    }

    // 1. Command line.
    st.arguments = split_command_line(in.raw_command_line);
    st.start_directory = mapper.current_directory();

    // 2. Environment.
    st.os_kind = sys::operating_system_kind();
    st.message_code_page = message_page_of_locale();
    st.screen_width = in.screen_width;
    st.screen_height = in.screen_height;
    st.screen_width10 = in.screen_width * 10;
    st.screen_height10 = in.screen_height * 10;
    st.colour_depth = std::max(in.colour_depth, 4);
    st.palette_size = st.colour_depth < 8 ? 16 : 256;

    // 3. Memory, before anything is written (the configured limit is applied below).
    std::uint64_t available = in.available_memory ? in.available_memory : sys::available_physical_memory();
    // Checked with no limit before any file is written, so too little memory throws before any
    // file is touched; the configured limit is applied at step 7.
    st.usable_memory = usable_memory(available, 0);

    // 4, 5. Arguments and station number.
    ArgumentScan scan = scan_arguments(st.arguments, mapper);
    st.station = scan.station ? *scan.station : default_station();
    st.printer_file = scan.printer_file;
    st.graph_file = scan.graph_file;
    st.font_file = scan.font_file;
    st.working_directory = scan.working_directory.empty() ? mapper.current_directory() : scan.working_directory;
    st.search_path = scan.search_path.empty() ? kDefaultSearchPath : scan.search_path;

    // 6. Configuration file choice. Up to a dozen names in the same few
    // directories, and nothing written until the configuration is read: each
    // directory is read once.
    std::optional<files::ReadOnlySearch> search(std::in_place);
    std::string program = program_path_of(in);
    std::string program_dir = program.empty() ? std::string() : mapper.to_dos(program);
    // Without a known program path, the program directory falls back to the working directory.
    program_dir = program_dir.empty() ? st.working_directory : dos_directory_of(program_dir);
    auto exists = [&](const std::string& dos) { return is_file(mapper.to_linux(dos)); };
    ConfigurationChoice choice =
        choose_configuration_file(in.screen_width, in.screen_height, scan.configuration_file, st.working_directory,
                                  mapper.current_directory(), program_dir, exists);
    st.configuration_file = choice.file;
    st.configuration_found = choice.found;
    st.init4w = choice.init4w;
    st.working_directory = choice.working_directory;

    // 7. Configuration reading.
    // The chosen file, or the first of its name along the search path.
    for (const auto& dos : configuration_file_candidates(choice.file, st.search_path, mapper.current_drive())) {
        if (!exists(dos)) continue;
        st.configuration_file = dos;
        st.configuration_found = true;
        st.configuration = read_configuration_file(mapper.to_linux(dos), dos_directory_of(mapper.absolute(dos)), in.message);
        break;
    }
    // Ends the search before step 8 may create directories and probe files.
    search.reset();
    Configuration& cfg = st.configuration;
    // Configured drives apply only from here: to the working directory and procedure path, not to
    // the configuration search above.
    for (const auto& [letter, dir] : cfg.drives) mapper.map_drive(letter, dir);
    if (!cfg.working_directory.empty()) st.working_directory = with_backslash(mapper.absolute(cfg.working_directory));
    if (!cfg.search_path.empty()) st.search_path = cfg.search_path;
    // Without a configured procedure path, only the working directory is searched, e.g.
    // "C:\WORK\;".
    st.procedure_search_path =
        cfg.procedure_search_path.empty() ? st.working_directory + ";" : cfg.procedure_search_path;
    if (!cfg.graphic_mode && (cfg.video_mode == 13 || cfg.video_mode == 15 || cfg.video_mode == 25) &&
        in.screen_width <= 640) {
        cfg.display_letter = 'S';
        cfg.display_index = 4;
    }
    text_screen_capacity(in.screen_width, in.screen_height, cfg, st.max_columns, st.max_rows);
    // Recomputed with the configured limit and may throw here as well.
    st.usable_memory = usable_memory(available, cfg.memory_limit);
    st.work_area_size = work_area_size(st.usable_memory);

    // 8. Working directory.
    st.working_directory_ok = check_working_directory(st.working_directory, mapper);

    // 9. Station file.
    st.station_file.claim(mapper.to_linux(st.working_directory), st.station, st.working_directory);
    // The claim may hand out another number; it is adopted only when the file is held, and that
    // station's leftovers are removed.
    if (st.station_file.held()) {
        st.station = st.station_file.station();
        // What a killed run of this station left in its working directory.
        files::remove_station_files(mapper.to_linux(st.working_directory), st.station);
    }

    // 10. Run file.
    st.run_file_path = mapper.to_linux(st.working_directory + kRunFileName);
    st.run_file = read_run_file(st.run_file_path);

    // 11. Title.
    st.title = window_title(st.station);

    // 12. Association start.
    apply_association_start(st.arguments, program.empty() ? std::string() : mapper.to_dos(program));
    return st;
}

void shutdown_files(StartupState& state, std::string_view history, const std::optional<WindowRect>& window) {
    // The mutex is static, so calls for different states also wait for one another; `shut_down`
    // makes each state's work happen once.
    static std::mutex once;
    std::lock_guard lock(once);
    if (state.shut_down) return;
    state.shut_down = true;
    state.station_file.remove();
    if (!state.run_file_path.empty())
        write_run_file(state.run_file_path, history, window ? window : state.run_file.window);
}

}  // namespace tarvo
