/*
 * Exercises the startup sequence in three groups: the small pure steps (window title, memory
 * sizing, association arguments, configuration file choice, search-path candidates and run-file
 * format), the station file's locking, and whole runs of run_startup followed by shutdown_files in
 * a temporary directory mapped as a drive. Each whole run builds its StartupInput through
 * input_for, which fixes a 1366 by 768 screen and 64 MiB of memory. Expected values such as the
 * title, the column and row counts and the 128 width suffix follow from those numbers. One test
 * forks two copies and synchronises them through pipes, so that two station files are held at the
 * same moment.
 */
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "host/startup/startup.h"
#include "platform/files/path_mapper.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tarvo;
using namespace std::string_literals;

namespace {

using test_support::slurp;
using test_support::TempDir;

// Writes the bytes in binary mode through a temporary stream, which is closed and flushed at the
// end of the statement, before the next line reads the file.
void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Reads one int from a pipe, waiting at most `ms`; -1 on time-out or end.
int read_int(int fd, int ms) {
    // Waiting with poll keeps a child that never writes from hanging the test forever.
    pollfd p{fd, POLLIN, 0};
    // poll returns 0 on time-out and -1 on error; only 1 means the one descriptor is readable.
    if (::poll(&p, 1, ms) != 1) return -1;
    int v = -1;
    // At end of file read returns 0, and a short read also fails the size check, so both give -1.
    return ::read(fd, &v, sizeof v) == sizeof v ? v : -1;
}

// Fixed screen and memory values let whole-run tests predict the title, the columns, the rows and
// the 128 configuration suffix; 64 << 20 is 64 MiB, far above the 10000-byte floor.
StartupInput input_for(const TempDir& dir, files::PathMapper& mapper, const std::string& raw) {
    StartupInput in;
    in.raw_command_line = raw;
    in.program_path = dir / "prog/wintarvo";
    in.start_directory = dir.path;
    in.screen_width = 1366;
    in.screen_height = 768;
    in.available_memory = 64 << 20;
    in.mapper = &mapper;
    return in;
}

}  // namespace

TEST(StartupSteps, TitleMemoryAndAssociation) {
    // The station number is padded to three digits, so 7 appears as "007".
    EXPECT_EQ(window_title(126), "WinTARVO (5.90) - 126");
    EXPECT_EQ(window_title(7), "WinTARVO (5.90) - 007");

    // With no limit given (0), 8 GiB is capped at 0x7FFFFFFF.
    EXPECT_EQ(usable_memory(std::uint64_t{8} << 30, 0), 0x7FFFFFFFu);
    // A nonzero second argument sets the amount in units of 131072 bytes, so 40 gives 5,242,880.
    EXPECT_EQ(usable_memory(std::uint64_t{8} << 30, 40), 40u * 131072);
    EXPECT_EQ(usable_memory(10000, 0), 10000u);
    // 10000 bytes is accepted as it stands, while 9999 must throw TarvoError number 32.
    try {
        usable_memory(9999, 0);
        ADD_FAILURE() << "no error for too little memory";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 32);
    }
    // The work area is 524256 for 1 GiB, and for a small amount it stays below the amount given.
    EXPECT_EQ(work_area_size(std::uint64_t{1} << 30), 524256u);
    EXPECT_LT(work_area_size(20000), 20000u);

    std::vector<std::string> args = {"x", "doc.txt"};
    // A program in a KTAS directory started with one argument gets "<directory>\asociace" inserted
    // before that argument.
    apply_association_start(args, "D:\\KTAS\\wintarvo.exe");
    EXPECT_EQ(args, (std::vector<std::string>{"x", "D:\\KTAS\\asociace", "doc.txt"}));
    std::vector<std::string> two = {"x", "a", "b"};
    // The directory name is matched without regard to case here, but with two arguments nothing is
    // inserted.
    apply_association_start(two, "D:\\ktas\\wintarvo.exe");
    EXPECT_EQ(two.size(), 3u);
    EXPECT_EQ(two[1], "a");
    std::vector<std::string> other = {"x", "a"};
    // A program outside a KTAS directory leaves the arguments untouched.
    apply_association_start(other, "D:\\tools\\wintarvo.exe");
    EXPECT_EQ(other, (std::vector<std::string>{"x", "a"}));
}

TEST(StartupSteps, ConfigurationFileChoice) {
    struct Case {
        int width, height;
        std::string brace;
        std::set<std::string> files;
        const char* chosen;
        const char* working;
        bool found, four;
    } cases[] = {
        // A 1366-pixel screen without a file of its exact size takes the 128 suffix.
        {1366, 768, "", {"W:\\init5w.128", "W:\\init5w"}, "W:\\init5w.128", "W:\\", true, false},
        {1366, 768, "", {"W:\\13660768.i5w", "W:\\init5w.128"}, "W:\\13660768.i5w", "W:\\", true, false},
        {1920, 1080, "my", {"W:\\my", "W:\\init5w.190"}, "W:\\my", "W:\\", true, false},
        {1024, 768, "", {"W:\\init5w.128", "W:\\init5w.102"}, "W:\\init5w.102", "W:\\", true, false},
        {600, 400, "", {"W:\\init5w.064", "C:\\CUR\\init5w"}, "C:\\CUR\\init5w", "W:\\", true, false},
        {800, 600, "", {"W:\\init4w"}, "W:\\init4w", "W:\\", true, true},
        // The second pass looks in the program's directory and moves there.
        {800, 600, "", {"P:\\BIN\\init5w.080"}, "P:\\BIN\\init5w.080", "P:\\BIN\\", true, false},
        // Nothing anywhere: the working directory stays where the program was started.
        {800, 600, "", {}, "P:\\BIN\\init5w", "W:\\", false, false},
    };
    // Each case's file set stands in for the disk, so the choice can be checked without real
    // files.
    for (const auto& c : cases) {
        auto exists = [&](const std::string& p) { return c.files.count(p) > 0; };
        ConfigurationChoice ch =
            choose_configuration_file(c.width, c.height, c.brace, "W:\\", "C:\\CUR\\", "P:\\BIN\\", exists);
        EXPECT_EQ(ch.file, c.chosen) << c.width;
        EXPECT_EQ(ch.working_directory, c.working) << c.chosen;
        EXPECT_EQ(ch.found, c.found) << c.chosen;
        EXPECT_EQ(ch.init4w, c.four) << c.chosen;
    }
    // Widths below 640 get no suffix; 1900 gives "190", and 1599 falls back to "128".
    EXPECT_EQ(configuration_width_suffix(639), "");
    EXPECT_EQ(configuration_width_suffix(1900), "190");
    EXPECT_EQ(configuration_width_suffix(1599), "128");
}

TEST(StartupSteps, ConfigurationOpenedThroughSearchPath) {
    using List = std::vector<std::string>;
    struct Case {
        const char* chosen;
        const char* search_path;
        List expected;
    } cases[] = {
        {"P:\\BIN\\init5w", "\\wintarvo;c:\\wintarvo\\;\\tr;",
         {"P:\\BIN\\init5w", "W:\\wintarvo\\init5w", "c:\\wintarvo\\init5w", "W:\\tr\\init5w"}},
        // A chosen name without a drive is taken on the current drive; empty entries are skipped.
        {"\\cfg\\my.ini", ";;D:", {"W:\\cfg\\my.ini", "D:my.ini"}},
        // The search path naming the chosen directory again adds nothing.
        {"W:\\init5w", "W:\\;W:\\x", {"W:\\init5w", "W:\\x\\init5w"}},
        {"", "W:\\x", {}},
    };
    // Candidates are the chosen file, then its name appended to each search-path entry. An entry
    // without a drive takes drive W, and a backslash is added after an entry that lacks one. A
    // bare drive such as "D:" stays drive-relative, and duplicates and empty entries are dropped.
    for (const auto& c : cases)
        EXPECT_EQ(configuration_file_candidates(c.chosen, c.search_path, 'W'), c.expected) << c.chosen;
}

TEST(Startup, ConfigurationFoundOnlyOnSearchPath) {
    TempDir dir;
    fs::create_directories(dir / "prog");
    fs::create_directories(dir / "wintarvo");
    // The first line's second number, 14, must come back as attributes[1]; the remaining lines are
    // left empty.
    write(dir / "wintarvo/init5w", "7 14\n/\nV\n\n\n\n\n\n\n\n\n\"\"\n\"\"\n\"\"\n");
    files::PathMapper mapper(dir.path);
    mapper.map_drive('W', dir.path);
    // The file is only under W:\wintarvo, so it is found through the default search path rather
    // than the directory choice.
    StartupState st = run_startup(input_for(dir, mapper, "wintarvo"));
    EXPECT_TRUE(st.configuration_found);
    EXPECT_EQ(st.configuration.attributes[1], 14);
    ASSERT_GE(st.configuration_file.size(), 16u);
    EXPECT_EQ(st.configuration_file.substr(st.configuration_file.size() - 16), "\\wintarvo\\init5w");
    // An empty working directory line means the directory the file was found in.
    EXPECT_EQ(st.working_directory.substr(st.working_directory.size() - 10), "\\wintarvo\\");
    // Releases the station file that run_startup claimed, so the temporary directory can be
    // removed.
    shutdown_files(st, "", std::nullopt);
}

TEST(StartupSteps, RunFileWithAndWithoutRectangle) {
    // Nine bytes of history plus the 18 bytes of the rectangle trailer make up the 27 checked
    // below.
    std::string with = format_run_file("cmd1\ncmd2", WindowRect{-8, 10, 1000, 700});
    ASSERT_EQ(with.size(), 9u + 18u);
    RunFile a = parse_run_file(with);
    EXPECT_EQ(a.history, "cmd1\ncmd2");
    ASSERT_TRUE(a.window);
    EXPECT_EQ(*a.window, (WindowRect{-8, 10, 1000, 700}));

    // Last two bytes not zero: all of it is history.
    std::string bytes = with.substr(0, with.size() - 1) + "x";
    // Changing the final byte removes the zero marker, so the whole buffer, trailer included, is
    // read back as history.
    RunFile b = parse_run_file(bytes);
    EXPECT_FALSE(b.window);
    EXPECT_EQ(b.history, bytes);

    // History longer than the limit is cut, and reading stops at 4,114 bytes.
    std::string big = format_run_file(std::string(5000, 'h'), WindowRect{0, 0, 10, 10});
    // 5000 bytes of history are cut to 4096, plus the 18-byte trailer, for 4114 bytes in all.
    EXPECT_EQ(big.size(), 4096u + 18u);
    // Bytes past 4114 are ignored, so appended "tail" does not hide the rectangle.
    EXPECT_TRUE(parse_run_file(big + "tail").window);

    TempDir dir;
    std::string path = dir / "atp000.his";
    // A history that itself ends in two zero bytes must not be mistaken for a rectangle when no
    // window is written.
    ASSERT_TRUE(write_run_file(path, std::string("a\0\0", 3), std::nullopt));
    RunFile c = read_run_file(path);
    EXPECT_EQ(c.history, std::string("a\0\0", 3));  // zero bytes of the history are not a rectangle
    EXPECT_FALSE(c.window);
    // A missing run file reads as an empty history rather than an error.
    EXPECT_TRUE(read_run_file(dir / "missing").history.empty());

    // The run file holds typed command lines: only its owner may read it, even
    // when an older copy was readable by others.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    // Rewriting a file that is already 0644 must still leave it owner read and write only.
    ASSERT_TRUE(write_run_file(path, "cmd", std::nullopt));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(StartupSteps, ProbeFileNeverDestroysExistingFile) {
    TempDir dir;
    files::PathMapper mapper(dir.path);
    mapper.map_drive('R', dir.path);
    // The probe file $$$.bak is created and removed again to check that the directory is writable.
    EXPECT_TRUE(check_working_directory("R:\\", mapper));
    EXPECT_FALSE(fs::exists(dir / "$$$.bak"));  // the probe is gone again

    // An existing $$$.bak must keep its contents through the probe.
    write(dir / "$$$.bak", "precious");
    EXPECT_TRUE(check_working_directory("R:\\", mapper));
    EXPECT_EQ(slurp(dir / "$$$.bak"), "precious");

    // A directory below a root is created when missing.
    EXPECT_TRUE(check_working_directory("R:\\new\\deeper\\", mapper));
    // Both missing levels under the mapped root are created.
    EXPECT_TRUE(fs::is_directory(dir / "new/deeper"));
}

TEST(StationFile, FallsBackToLowerFreeNumbers) {
    struct Case {
        std::vector<int> held;
        int start;
        int expect;
    } cases[] = {
        {{}, 5, 5},
        {{5}, 5, 4},
        {{5, 4, 3}, 5, 2},
        {{0}, 0, 496},
        {{1, 0}, 1, 496},
    };
    // Each case uses a fresh directory, so no lock survives from the previous case.
    for (const auto& c : cases) {
        TempDir dir;
        // These StationFile objects hold their locks until the end of the loop body, making those
        // numbers busy for mine.
        std::vector<StationFile> others(c.held.size());
        // The 0 cases show the wrap: once the number goes below 0 the search goes on from 496.
        for (std::size_t i = 0; i < c.held.size(); ++i) ASSERT_TRUE(others[i].claim(dir.path, c.held[i], "X"));
        StationFile mine;
        ASSERT_TRUE(mine.claim(dir.path, c.start, "C:\\WORK\\"));
        EXPECT_EQ(mine.station(), c.expect);
        std::string header = slurp(mine.path());
        ASSERT_EQ(header.size(), 524u);
        // The header starts with the working directory text and its terminating zero; all 524
        // bytes are checked.
        EXPECT_EQ(header.substr(0, 9), "C:\\WORK\\\0"s.substr(0, 9));
        // From offset 8, right after "C:\WORK\", every byte of the header is zero.
        EXPECT_EQ(header.find_first_not_of('\0', 8), std::string::npos);
        mine.remove();
        EXPECT_FALSE(fs::exists(mine.path()));
        mine.remove();  // a second call does nothing
    }
    EXPECT_EQ(station_file_name(7), "tarvo007.tmp");
}

TEST(StationFile, TwoProcessesInOneWorkingDirectory) {
    TempDir dir;
    fs::create_directories(dir / "prog");
    // to_parent carries each child's station number up; release lets both children shut down only
    // after the parent has seen both files.
    int to_parent[2], release[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(release), 0);
    auto start_copy = [&]() -> pid_t {
        // In the child everything runs until _exit, which skips the test framework's exit handlers
        // and the parent's copies of objects; any exception gives exit code 1.
        pid_t pid = ::fork();
        if (pid != 0) return pid;
        // A copy of the program: starts, tells its station, waits, shuts down.
        int code = 1;
        try {
            files::PathMapper mapper(dir.path);
            mapper.map_drive('W', dir.path);
            StartupState st = run_startup(input_for(dir, mapper, "wintarvo W:\\ {5}"));
            // -1 tells the parent that this copy ran without a station file.
            int station = st.station_file.held() ? st.station : -1;
            if (::write(to_parent[1], &station, sizeof station) == sizeof station) {
                // The child blocks here, holding its lock, until the parent writes to release.
                read_int(release[0], 20000);
                shutdown_files(st, "history", WindowRect{1, 2, 3, 4});
                code = 0;
            }
        } catch (...) {
        }
        ::_exit(code);
    };
    // The second copy starts only after the first has reported, so the first certainly holds
    // station 5 when the second looks.
    pid_t first = start_copy();
    ASSERT_GT(first, 0);
    int a = read_int(to_parent[0], 20000);
    pid_t second = start_copy();
    ASSERT_GT(second, 0);
    int b = read_int(to_parent[0], 20000);
    EXPECT_EQ(a, 5);
    // Both children ask for station 5 through "{5}"; the second finds it locked and takes 4.
    EXPECT_EQ(b, 4);  // the next lower free number
    EXPECT_TRUE(fs::exists(dir / "tarvo005.tmp"));
    EXPECT_TRUE(fs::exists(dir / "tarvo004.tmp"));
    int go[2] = {1, 1};
    // Two ints are written, one for each child's read on the shared release pipe.
    EXPECT_EQ(::write(release[1], go, sizeof go), static_cast<ssize_t>(sizeof go));
    for (pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int fd : {to_parent[0], to_parent[1], release[0], release[1]}) ::close(fd);
    EXPECT_FALSE(fs::exists(dir / "tarvo005.tmp"));
    EXPECT_FALSE(fs::exists(dir / "tarvo004.tmp"));
    // Both copies write the same history and rectangle to the single run file, so whichever writes
    // last gives the same result.
    RunFile run = read_run_file(dir / "atp000.his");
    EXPECT_EQ(run.history, "history");
    EXPECT_EQ(run.window, (WindowRect{1, 2, 3, 4}));
}

TEST(Startup, WholeStartWithConfigurationFile) {
    TempDir dir;
    fs::create_directories(dir / "Work");
    fs::create_directories(dir / "prog");
    // The file is named INIT5W.128 on disk, but the result below shows it as init5w.128 under
    // W:\work\, which shows that names are looked up without regard to case.
    write(dir / "Work/INIT5W.128", "7 15\n/\nV\n\n\n\n\n\n\n\n\n\"\"\n\"W:\\lib;\"\n\"\"\n");
    // An earlier run file with a rectangle whose right edge is 630, which this run must read and
    // then keep.
    write(dir / "Work/atp000.his", format_run_file("old", WindowRect{10, 20, 630, 400}));
    files::PathMapper mapper(dir.path);
    mapper.map_drive('W', dir.path);
    std::vector<std::string> messages;
    StartupInput in = input_for(dir, mapper, "wintarvo start \"a b\" W:\\work\\ {42}");
    // Collects every message as "caption/text"; the test expects none.
    in.message = [&](std::string_view c, std::string_view t) { messages.push_back(std::string(c) + "/" + std::string(t)); };
    StartupState st = run_startup(in);
    EXPECT_EQ(st.arguments, (std::vector<std::string>{"wintarvo", "start", "a b"}));
    EXPECT_EQ(st.station, 42);
    EXPECT_TRUE(st.configuration_found);
    EXPECT_EQ(st.configuration_file, "W:\\work\\init5w.128");
    EXPECT_EQ(st.configuration.attributes[1], 15);
    EXPECT_EQ(st.working_directory, "W:\\work\\");
    // The search path comes from the second quoted line of the configuration file.
    EXPECT_EQ(st.search_path, "W:\\lib;");
    // With nothing else given, the procedure search path is the working directory followed by ';'.
    EXPECT_EQ(st.procedure_search_path, "W:\\work\\;");
    EXPECT_EQ(st.title, "WinTARVO (5.90) - 042");
    EXPECT_EQ(st.max_columns, 1366 / 4);
    EXPECT_EQ(st.max_rows, 768 / 6);
    // The screen width is kept in tenths as well: 1366 gives 13660.
    EXPECT_EQ(st.screen_width10, 13660);
    ASSERT_TRUE(st.run_file.window);
    EXPECT_EQ(st.run_file.window->right, 630);
    EXPECT_TRUE(fs::exists(dir / "Work/tarvo042.tmp"));
    EXPECT_TRUE(messages.empty());
    // Removes the station file and rewrites the run file with history "new".
    shutdown_files(st, "new", std::nullopt);
    shutdown_files(st, "again", std::nullopt);  // only the first call acts
    EXPECT_FALSE(fs::exists(dir / "Work/tarvo042.tmp"));
    RunFile after = read_run_file(dir / "Work/atp000.his");
    EXPECT_EQ(after.history, "new");
    // Passing no rectangle keeps the one already stored in the run file.
    EXPECT_EQ(after.window, (WindowRect{10, 20, 630, 400}));  // no window this run: the old place stays
}

TEST(Startup, WithoutConfigurationStaysInStartDirectory) {
    TempDir dir;
    fs::create_directories(dir / "prog");
    files::PathMapper mapper(dir.path);
    mapper.map_drive('W', dir.path);
    StartupInput in = input_for(dir, mapper, "wintarvo");
    // 5000 bytes is below the 10000-byte floor of usable_memory, so startup throws before any
    // station file is claimed.
    in.available_memory = 5000;
    EXPECT_THROW(run_startup(in), TarvoError);
    for (const auto& e : fs::directory_iterator(dir.path))  // nothing was claimed
        EXPECT_NE(e.path().filename().string().substr(0, 5), "tarvo");
    // With no configuration file anywhere, the defaults apply, such as 25 rows, and the working
    // directory stays at the start directory W:\.
    in.available_memory = 64 << 20;
    StartupState st = run_startup(in);
    EXPECT_FALSE(st.configuration_found);
    EXPECT_EQ(st.working_directory, "W:\\");
    EXPECT_EQ(st.configuration.rows, 25);
    EXPECT_EQ(st.arguments.size(), 1u);
    EXPECT_TRUE(st.station_file.held());
    // With the flag false the station number is returned as it is; with it true, 42 and 3 would
    // give 42 * 2 + 3 = 87.
    EXPECT_EQ(station_number(st, false, 3), st.station);
    EXPECT_EQ(station_number(st, true, 3), st.station * 2 + 3);
    shutdown_files(st, "", std::nullopt);

    // The start directory given by the caller is where the run starts.
    files::PathMapper elsewhere("/");
    // This mapper is rooted at "/", so W: reaches the temporary directory only through the drive
    // mapping.
    elsewhere.map_drive('W', dir.path);
    StartupInput from_prog = input_for(dir, elsewhere, "wintarvo");
    // Starting in prog makes both the working and the start directory W:\prog\.
    from_prog.start_directory = dir / "prog";
    StartupState started = run_startup(from_prog);
    EXPECT_EQ(started.working_directory, "W:\\prog\\");
    EXPECT_EQ(started.start_directory, "W:\\prog\\");
    shutdown_files(started, "", std::nullopt);

    // A working directory on a drive that is not mapped: no station file, and
    // nothing is written anywhere else instead.
    StartupState lost = run_startup(input_for(dir, mapper, "wintarvo Q:"));
    EXPECT_EQ(lost.working_directory, "Q:\\");
    EXPECT_FALSE(lost.working_directory_ok);
    EXPECT_FALSE(lost.station_file.held());
    shutdown_files(lost, "h", std::nullopt);
    // With no place on disk, shutdown leaves the run file path empty instead of writing somewhere
    // else.
    EXPECT_TRUE(lost.run_file_path.empty());
}
