#pragma once
// A directory of relation files and procedures, and the real program run
// headless on procedure `t` in it (killed after a minute). The screen dump
// it leaves is UTF-8.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/codepages/code_page.h"
#include "language/compiler/line_source.h"
#include "language/compiler/procedure_compiler.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"

extern char** environ;

namespace tarvo::ops_e2e {

class ProgramDir {
public:
    ProgramDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ops1-e2e-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~ProgramDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Text given in UTF-8 is stored in the internal code page.
    void write(const std::string& name, const std::string& utf8) const {
        std::ofstream(file(name), std::ios::binary) << from_utf8(utf8);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

    // A relation of a text and a number field, "NAZEV(re:8), N(dd:6))" unless
    // other names are given, with the rows given.
    using Row = std::pair<std::string, std::int64_t>;
    void relation(const std::string& name, const std::vector<Row>& rows,
                  const char* definition = "NAZEV(re:8), N(dd:6))") const {
        rel::RelationStructure s = rel::parse_inline_definition(definition, rel::DefinitionOptions{});
        rel::RelationContext ctx;
        auto f = rel::RelationFile::create(file(name), s, ctx);
        std::vector<std::uint8_t> rec(s.record_bytes);
        for (const Row& r : rows) {
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_text(s.fields[0], rec.data(), from_utf8(r.first));
            rel::set_number(s.fields[1], rec.data(), r.second);
            f->append(rec.data());
        }
        f->close();
    }
    // The live records of such a relation, in file order.
    std::vector<Row> rows(const std::string& name) const {
        rel::RelationContext ctx;
        std::vector<Row> out;
        auto f = rel::RelationFile::open(file(name), ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        const rel::RelationStructure& s = f->structure();
        for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
            f->read(n, rec.data());
            if ((rec[0] | (rec[1] << 8)) & rel::kDeletedBit) continue;
            std::string text = to_utf8(rel::get_text(*s.find("NAZEV"), rec.data()));
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
            out.push_back({text, rel::get_number(*s.find("N"), rec.data()).value_or(-1)});
        }
        return out;
    }

    struct Run {
        int exit_code = -1;
        std::string screen;  // UTF-8
    };
    // Runs procedure t (written from `procedure`, UTF-8, as t.cmd or compiled
    // as t.cmp) and returns the screen.
    Run run(const std::string& procedure, bool compiled = false) const {
        std::error_code ec;
        std::filesystem::remove(file(compiled ? "t.cmd" : "t.cmp"), ec);  // only the form under test
        if (compiled) {
            auto source = compiled::text_source(from_utf8(procedure));
            auto result = compiled::compile_procedure(*source, [](std::string_view) {});
            std::ofstream(file("t.cmp"), std::ios::binary) << result.bytes;
        } else {
            write("t.cmd", procedure);
        }
        write("run.keys", "\"bye\" CR");
        std::vector<std::string> argv{TARVO_PROGRAM, "--headless", "--keys", "run.keys", "--screen-dump", "screen.txt", "t"};
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, path_.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        Run run;
        int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        for (;;) {
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.screen = read("screen.txt");
        return run;
    }

private:
    std::string path_;
};

// The screen's lines with trailing blanks removed.
inline std::vector<std::string> screen_lines(const std::string& screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        out.push_back(line);
    }
    return out;
}

}  // namespace tarvo::ops_e2e
