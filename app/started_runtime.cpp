#include "app/started_runtime.h"

#include "app/installed_files.h"

#include "app/screen_setup.h"
#include "platform/codepages/code_page.h"
#include "host/input/command_line.h"
#include "host/keyboard/keyboard_at_start.h"
#include "host/logo/start_logo.h"
#include "host/messages/messages.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/startup/command_line.h"
#include "host/startup/function_keys.h"
#include "host/startup/startup.h"
#include "language/format/format_context.h"
#include "language/interpreter/interpreter.h"
#include "language/values/value.h"
#include "output/printing/printer_setup.h"
#include "platform/files/path_mapper.h"
#include "relations/session/session_relations.h"

#include <cstdlib>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {
namespace {

bool is_regular_file(const std::string& linux_path) {
    struct stat st {};
    return !linux_path.empty() && ::stat(linux_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A procedure named `name` (internal page, DOS form) on the procedure search
// path, with the extensions a procedure may have.
bool procedure_on_path(std::string_view name, const std::string& search_path) {
    static const char* const kExtensions[] = {".cmd", ".prj", ".prg", ".cmp", ".crt"};
    files::ReadOnlySearch search;  // each directory is read once for all the names
    const auto& mapper = files::path_mapper();
    std::string base(name);
    auto last_part = base.substr(base.find_last_of("\\:/") == std::string::npos ? 0 : base.find_last_of("\\:/") + 1);
    bool has_extension = last_part.find('.') != std::string::npos;
    bool has_directory = base.find_first_of("\\:/") != std::string::npos;
    std::vector<std::string> directories;
    if (has_directory) {
        directories.emplace_back();
    } else {
        std::size_t start = 0;
        while (start <= search_path.size()) {
            auto end = search_path.find(';', start);
            if (end == std::string::npos) end = search_path.size();
            std::string dir = search_path.substr(start, end - start);
            if (!dir.empty()) {
                if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
                directories.push_back(dir);
            }
            start = end + 1;
        }
        if (directories.empty()) directories.emplace_back();
    }
    for (const auto& dir : directories) {
        if (has_extension) {
            if (is_regular_file(mapper.to_linux(dir + base))) return true;
            continue;
        }
        for (const char* ext : kExtensions)
            if (is_regular_file(mapper.to_linux(dir + base + ext))) return true;
    }
    return false;
}

// The Linux path of a file (DOS name) in the first directory of the search
// path that has it; empty when none does.
std::string file_on_path(std::string_view name, const std::string& search_path) {
    files::ReadOnlySearch search;
    const auto& mapper = files::path_mapper();
    std::size_t start = 0;
    while (start <= search_path.size()) {
        auto end = search_path.find(';', start);
        if (end == std::string::npos) end = search_path.size();
        std::string dir = search_path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
        std::string path = mapper.to_linux(dir + std::string(name));
        if (is_regular_file(path)) return path;
    }
    std::string here = mapper.to_linux(std::string(name));
    return is_regular_file(here) ? here : std::string();
}

// The key of the run for enciphered relations: never in the configuration
// file (a secret in the clear), only from the environment of the run.
std::string run_cipher_key() {
    const char* key = std::getenv("TARVO_CIPHER_KEY");
    return key ? std::string(key) : std::string();
}

}  // namespace

StartedRuntime::StartedRuntime(const LinuxOptions& options, HostPort& host) {
    StartupInput input;
    input.raw_command_line = join_arguments(options.arguments);
    input.screen_width = options.screen_width;
    input.screen_height = options.screen_height;
    for (const auto& [letter, directory] : options.drives) input.drive_options.push_back(std::string(1, letter) + "=" + directory);
    input.message = [&host](std::string_view caption, std::string_view text) {
        host.message_box(to_utf8(caption), to_utf8(text), MessageButtons::ok, MessageIcon::warning);
    };
    state_ = std::make_unique<StartupState>(run_startup(input));
}

StartedRuntime::~StartedRuntime() { shutdown(); }

int StartedRuntime::station() const { return state_->station; }

std::string StartedRuntime::printer_file() const { return state_->printer_file; }

bool StartedRuntime::configuration_found() const { return state_->configuration_found; }

std::string StartedRuntime::procedure_search_path() const { return state_->procedure_search_path; }

void StartedRuntime::shutdown() {
    // Runs once whoever calls first (the RuntimeThread, the signal watcher, the entry).
    // The history is the input line's (taken at the end of the run), else the
    // one read at the start; the window place is written back as it was read.
    if (state_) shutdown_files(*state_, state_->run_file.history, state_->run_file.window);
}

ScreenSetup StartedRuntime::screen_setup() const {
    const auto& config = state_->configuration;
    ScreenSetup setup;
    setup.columns = config.columns;
    setup.rows = config.rows;
    setup.capacity_columns = std::max(state_->max_columns, config.columns);
    setup.capacity_rows = std::max(state_->max_rows, config.rows);
    setup.bits_per_pixel = state_->palette_size <= 16 ? 4 : 8;
    setup.display_letter = config.display_letter;
    setup.graphic_mode = config.graphic_mode != 0;
    if (state_->font_file != "font5w") setup.font_definition_file = state_->font_file;
    setup.attributes.assign(config.attributes.begin(), config.attributes.end());
    for (const auto& c : config.palette) setup.palette.push_back({c.r, c.g, c.b});
    for (const auto& e : config.extended_colours)
        setup.extended.push_back({{e.foreground.r, e.foreground.g, e.foreground.b},
                                  {e.background.r, e.background.g, e.background.b}});
    return setup;
}

window::WindowSettings StartedRuntime::window_settings() const {
    const Configuration& config = state_->configuration;
    window::WindowSettings w;
    w.menu_bar = config.screen_kind != 'M';
    w.graphic_mode = config.graphic_mode != 0;
    w.large_toolbar = config.flag_65_5;
    w.alternative_toolbar = config.alternative_toolbar;
    w.show = config.start_maximized   ? WindowShow::maximized
             : config.start_minimized ? WindowShow::minimized
                                      : WindowShow::normal;
    return w;
}

RuntimeSetup StartedRuntime::runtime_setup() {
    StartupState& state = *state_;
    RuntimeSetup setup;
    setup.arguments = state.arguments;
    setup.title = to_utf8(state.title);
    setup.show_logo = [&state](Session& session) {
        std::string logo = find_on_search_path("logo.bmp", state.search_path);
        if (!logo.empty()) show_start_logo(session, logo, {});
    };
    setup.procedure_exists = [&state](std::string_view name) {
        return procedure_on_path(name, state.procedure_search_path);
    };
    // The session starts in the configured runtime settings (without a
    // configuration: their defaults); dates with two-digit years follow the
    // configured pivot.
    setup.at_start.push_back([&state](Session& session) {
        const Configuration& config = state.configuration;
        session.part<FormatContext>().year_pivot = config.year_pivot;
        session.part<MessageSettings>().large_toolbar = config.flag_65_5;  // the yes/no panel is offered
        interp::start_with_settings(interp::interpreter(session), config.settings, config.number_digits);
        // The one relation context of the session: search path, record
        // checking, system fields by default and the run's key.
        rel::RelationSettings relations = rel::relation_settings(config, state.search_path);
        relations.cipher_key = run_cipher_key();
        relations.station = state.station;
        rel::session_relations(session).configure(relations);
        session.part<printing::PrinterSetup>().busy_wait_seconds = config.busy_printer_wait;
        session.part<printing::PrinterSetup>().print_style = config.print_style;
    });
    auto history_loaded = std::make_shared<bool>(false);
    setup.load_function_keys = [&state, history_loaded](Session& session) {
        // The input line's history from the run file; messages and the error log in the working directory.
        session.part<CommandLineInput>().history.load(state.run_file.history);
        *history_loaded = true;
        auto& messages = session.part<MessageSettings>();
        messages.working_directory = state.run_file_path.substr(0, state.run_file_path.find_last_of('/'));
        messages.station = state.station;
        // The application's own message file wins; else the one installed with the program.
        messages.find_procedure_file = [&state](std::string_view name) {
            std::string path = file_on_path(name, state.procedure_search_path);
            return path.empty() ? installed_data_file(std::string(name)) : path;
        };
        session.part<FunctionKeyTables>() =
            load_function_keys(state.configuration, state.procedure_search_path, files::path_mapper(),
                               [&session](std::string_view value) -> std::optional<int> {
                                   try {
                                       Value v = interp::interpreter(session).evaluate(value);
                                       if (v.kind == ValueKind::text) return std::nullopt;
                                       return static_cast<int>(v.number.rounded());
                                   } catch (const std::exception&) {
                                       return std::nullopt;
                                   }
                               });
        // The key translation files of the configured keyboard (a bad one is error 62).
        keyboard::load_keyboard_files(session, state.configuration.keyboard, [&state](const std::string& name) {
            return file_on_path(name, state.procedure_search_path);
        });
    };
    setup.at_end = [this, &state, history_loaded](Session& session) {
        if (*history_loaded) state.run_file.history = session.part<CommandLineInput>().history.text();
        if (!state.start_directory.empty()) files::path_mapper().change_directory(state.start_directory);
        shutdown();
    };
    return setup;
}

}  // namespace tarvo
