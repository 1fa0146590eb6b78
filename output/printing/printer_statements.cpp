// The printer statements of procedures: loading a definition (.setprn,
// .setlpt), choosing the destination (.setprns, .setprnnum, .setprn#, the
// pick list .setprnd), the soft fonts (.prnfnt), the page renderer
// (.setlpdriver), the lines per inch (.setprninch), the parameters box
// (.setprnp), the list of printers (.prnfirst, .prnnext), and the option
// words prnset, prnpar and prntest of the product menu's printer items.
#include "output/printing/install.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/output_channels.h"
#include "host/port/host_port.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/statements/statement_arguments.h"
#include "language/sysvars/dollar_statements.h"
#include "language/vocabulary/vocabulary.h"
#include "output/pdf_output/pdf_settings.h"
#include "output/pdf_printer/pdf_page_renderer.h"
#include "output/print/list_outputs.h"
#include "output/print/printer_actions.h"
#include "output/printer/printer_output.h"
#include "output/printing/picture_printing.h"
#include "output/printing/printer_setup.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::printing {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::kErrArguments;
using statements::trimmed;
using vocabulary::kFacilities;
using vocabulary::kSettings;
using vocabulary::kWindows;

// A file or printer name: a plain word, or a text expression when quoted.
std::string name_argument(Interpreter& in, std::string_view args) {
    std::string_view t = trimmed(args);
    if (t.empty()) return {};
    if (t.front() == '"' || t.find('+') != std::string_view::npos) return statements::text_argument(in, t);
    return std::string(t);
}

// Whether `name` is a PDF file (".pdf", any case).
bool pdf_name(std::string_view name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0;
}

// A print output that owns its job: a listing to the printer or to a PDF file.
class JobOutput final : public print::PrintOutput {
public:
    explicit JobOutput(std::unique_ptr<ActiveJob> job) : job_(std::move(job)), out_(*job_->job) {}
    void line(std::string_view text) override {
        out_.line(text);
        ++count_;
    }
    void page_break() override { out_.page_break(); }
    void finish() override { out_.finish(); }

private:
    std::unique_ptr<ActiveJob> job_;
    printer::PrinterOutput out_;
};

std::unique_ptr<print::PrintOutput> open_list_output(Session& session, std::string_view name,
                                                     const print::PrintOptions& options) {
    if (print::printer_name(name)) return std::make_unique<JobOutput>(open_job(session, std::string(name), options, options.from_preview));
    PrinterSetup& p = session.part<PrinterSetup>();
    if (p.pdf_renderer && pdf_name(name)) {
        auto job = std::make_unique<ActiveJob>();
        SinkTarget target;
        target.name = files::path_mapper().to_linux(name);
        std::string error;
        job->sink = open_sink(target, error);
        if (!job->sink) throw TarvoError(printer::kMessageCannotOpen, from_utf8(error));
        job->renderer = p.pdf_renderer();
        printer::JobSettings settings;
        settings.title = std::string(name);
        settings.page = page_setup(p);
        apply_options(settings, options);
        job->job = std::make_unique<printer::PrintJob>(printer_setup(session).definition, *job->sink, settings,
                                                       printer::JobHooks{}, job->renderer.get());
        job->job->begin();
        return std::make_unique<JobOutput>(std::move(job));
    }
    return nullptr;
}

// Channel 6 to a list output (`.setprns preview`, `.setprns NAME.pdf`): the
// pieces are gathered into lines, a form feed ends the page.
int channel_list_writer(Session& session, PrinterSetup& p, std::string_view text, bool new_line) {
    if (!p.channel_list) {
        p.channel_list = print::find_list_output(session.find_part<print::ListOutputs>(), p.channel_output);
        if (!p.channel_list) throw TarvoError(printer::kMessageCannotOpen, p.channel_output);
        p.channel_line.clear();
        p.channel_line_open = false;
    }
    if (new_line && std::exchange(p.channel_line_open, false)) {
        p.channel_list->line(p.channel_line);
        p.channel_line.clear();
    }
    for (char c : text) {
        if (c == '\f') {
            // A line begun with nothing on it goes on on the next page.
            if (!p.channel_line.empty()) {
                p.channel_list->line(p.channel_line);
                p.channel_line.clear();
                p.channel_line_open = false;
            }
            p.channel_list->page_break();
            continue;
        }
        p.channel_line += c;
        p.channel_line_open = true;
    }
    if (new_line) p.channel_line_open = true;
    return 0;
}

// Channel 6: lines go to the session's print job, opened by the first line
// and ended with the command.
int channel_writer(Session& session, std::string_view text, bool new_line) {
    PrinterSetup& p = session.part<PrinterSetup>();
    try {
        if (!p.channel_output.empty() || p.channel_list) return channel_list_writer(session, p, text, new_line);
        if (!p.channel_job) {
            p.channel_job = open_job(session, "Tarvo");
            if (new_line) new_line = false;  // the job starts on a fresh line
        }
        if (new_line) p.channel_job->job->line_end();
        p.channel_job->job->text(text);
    } catch (const TarvoError&) {
        // A failed job is abandoned here, so the end of the command does not report it again.
        p.channel_list.reset();
        p.channel_job.reset();
        p.channel_line.clear();
        p.channel_line_open = false;
        throw;
    }
    return 0;
}

sysvars::PrinterFacts printer_facts(Session& session) {
    sysvars::PrinterFacts f;
    PrinterSetup* p = session.find_part<PrinterSetup>();
    if (!p) return f;
    f.name = p->target_set ? p->target.name : !p->queue.empty() ? p->queue : p->loaded ? p->file : std::string();
    f.name = from_utf8(f.name);
    f.ready = p->loaded;
    // The definition's own print defaults win over the configuration's.
    if (p->definition.defaults.lines_per_page > 0) f.lines_per_page = p->definition.defaults.lines_per_page;
    if (p->definition.defaults.characters_per_line > 0) f.columns = p->definition.defaults.characters_per_line;
    return f;
}

// The window's print screens and the product menu's printer items. An error
// is shown on the message line; the run goes on.
bool printer_request(Session& session, PrinterRequest request) {
    try {
        switch (request) {
        case PrinterRequest::setup: choose_printer(session); return true;
        case PrinterRequest::parameters: show_parameters(session); return true;
        case PrinterRequest::test: print_test_page(session); return true;
        case PrinterRequest::text_screen:
        case PrinterRequest::graphic_screen: {
            PrinterSetup& p = printer_setup(session);
            if (!p.loaded) return false;  // the host writes the print screen to a file
            int mode = 1;
            if (request == PrinterRequest::graphic_screen) {
                mode = p.definition.type == 4 ? 6 : p.definition.print_screen_mode;
                if (mode <= 1) return false;
            }
            print_screen(session, mode);
            return true;
        }
        }
    } catch (const TarvoError& e) {
        std::string text = message_text(session, e.number());
        if (!e.detail().empty()) text += " " + e.detail();
        show_message(session, text);
        return true;
    }
    return false;
}

void attach(Session& session) {
    // Page printers get PDF pages from the writer; `.setlpdriver text` goes back to plain text.
    PrinterSetup& setup = session.part<PrinterSetup>();
    setup.pdf_renderer = [&session]() -> std::unique_ptr<printer::PageRenderer> {
        return std::make_unique<pdf::PdfPageRenderer>(
            [&session](const std::string& title) { return pdf::document_options(session, title); });
    };
    setup.page_renderer = setup.pdf_renderer;
    if (session.host)
        session.host->set_printer_requests([&session](PrinterRequest r) { return printer_request(session, r); });
    session.part<print::ListOutputs>().add([&session](std::string_view name, const print::PrintOptions& options) {
        return open_list_output(session, name, options);
    });
    print::PrinterActions& actions = session.part<print::PrinterActions>();
    actions.choose_printer = [&session] { return printer_request(session, PrinterRequest::setup); };
    actions.print_screen = [&session] { return printer_request(session, PrinterRequest::graphic_screen); };
    session.part<OutputChannels>().printer = [&session](std::string_view text, bool new_line) {
        return channel_writer(session, text, new_line);
    };
    session.part<CommandCleanup>().add("printer", [](Session& s) {
        end_channel_job(s);
        return CommandCleanup::kContinue;
    });
    session.part<sysvars::SysvarsState>().printer = [&session] { return printer_facts(session); };
}

void register_statements() {
    register_picture_statements();
    // .setprn NAME / .setlpt NAME: loads a printer definition.
    interp::register_executor(kSettings, 29, [](Interpreter& in, const Statement& st) {
        std::string name = name_argument(in, st.args);
        if (name.empty()) throw TarvoError(kErrArguments, "missing name");
        if (int code = load_definition(in.session(), name)) throw TarvoError(code, name);
    });
    // .setprnnum N / .setlptnum N: the parallel port LPT1-LPT9 for text printers.
    interp::register_executor(kSettings, 30, [](Interpreter& in, const Statement& st) {
        PrinterSetup& p = printer_setup(in.session());
        p.port = static_cast<int>(statements::integer_argument(in, st.args, 1, 9)) - 1;
        p.target_set = false;
        p.channel_output.clear();
    });
    // .setprn# N / .setlpt# N: the N-th printer of the print server's list.
    interp::register_executor(kSettings, 70, [](Interpreter& in, const Statement& st) {
        std::vector<std::string> names = queue_names();
        auto n = statements::integer_argument(in, st.args, 1, 999);
        if (n > static_cast<std::int64_t>(names.size())) throw TarvoError(kErrArguments, std::string(st.args));
        PrinterSetup& p = printer_setup(in.session());
        p.queue = names[static_cast<std::size_t>(n - 1)];
        p.target_set = false;
        p.channel_output.clear();
    });
    // .prnfnt / .lptfnt: the soft fonts of a laser definition go to the printer now.
    interp::register_executor(kSettings, 43, [](Interpreter& in, const Statement&) {
        PrinterSetup& p = printer_setup(in.session());
        if (p.definition.type != 3 || p.definition.soft_fonts <= 0) return;
        p.fonts_pending = true;
        open_job(in.session(), "Tarvo")->job->end();
    });
    // .setlpdriver NAME: how page printers get their pages ("pdf" or "text").
    interp::register_executor(kSettings, 66, [](Interpreter& in, const Statement& st) {
        std::string name = name_argument(in, st.args);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        PrinterSetup& p = printer_setup(in.session());
        if (name == "text") p.page_renderer = nullptr;
        else if (name == "pdf") p.page_renderer = p.pdf_renderer;
        else throw TarvoError(kErrArguments, name);
    });
    // .setprnd: the printer pick list.
    interp::register_executor(kSettings, 98, [](Interpreter& in, const Statement&) { choose_printer(in.session()); });
    // .setprnp: the printer parameters.
    interp::register_executor(kFacilities, 60, [](Interpreter& in, const Statement&) { show_parameters(in.session()); });
    // .setprns NAME: a queue of the print server, a device ("/dev/lp0") or a
    // print file; an empty name returns to what the definition says.
    interp::register_executor(kFacilities, 41, [](Interpreter& in, const Statement& st) {
        PrinterSetup& p = printer_setup(in.session());
        std::string name = name_argument(in, st.args);
        p.target = SinkTarget{};
        p.target_set = !name.empty();
        p.channel_output.clear();
        if (name.empty()) return;
        // The preview and PDF files take channel 6's lines; the preview is
        // no printer, so listings to "prn" go where the definition says.
        if (print::preview_name(name)) {
            p.channel_output = name;
            p.target_set = false;
            return;
        }
        if (pdf_name(name)) p.channel_output = name;
        std::vector<std::string> queues = queue_names();
        std::string utf8 = to_utf8(name);
        if (std::find(queues.begin(), queues.end(), utf8) != queues.end()) {
            p.queue = utf8;
            p.target_set = false;
        } else if (utf8.rfind("/dev/", 0) == 0) {
            p.target.kind = SinkKind::device;
            p.target.name = utf8;
        } else {
            p.target.kind = SinkKind::file;
            p.target.name = files::path_mapper().to_linux(name);
        }
    });
    // .setprninch N: 6 or 8 lines to the inch on page printers.
    interp::register_executor(kWindows, 67, [](Interpreter& in, const Statement& st) {
        auto n = statements::integer_argument(in, st.args, 6, 8);
        if (n == 7) throw TarvoError(kErrArguments, std::string(st.args));
        printer_setup(in.session()).page.lines_per_inch = static_cast<int>(n);
    });
    // .prnfirst: the list of printers from its start; .prnnext VAR: the next
    // name into VAR, $eof when there is none.
    interp::register_executor(kWindows, 79, [](Interpreter& in, const Statement&) {
        PrinterSetup& p = in.session().part<PrinterSetup>();
        p.listed = queue_names();
        p.next_listed = 0;
    });
    interp::register_executor(kWindows, 80, [](Interpreter& in, const Statement& st) {
        std::string var = statements::variable_argument(st.args);
        PrinterSetup& p = in.session().part<PrinterSetup>();
        bool more = p.next_listed < p.listed.size();
        in.variables().set_text(var, more ? from_utf8(p.listed[p.next_listed++]) : std::string());
        in.variables().set_system_flag("$eof", !more);
    });
    // The product menu's printer items, as option words.
    interp::register_option_word("prnset", [](Interpreter& in, bool on) {
        if (on) choose_printer(in.session());
    });
    interp::register_option_word("prnpar", [](Interpreter& in, bool on) {
        if (on) show_parameters(in.session());
    });
    interp::register_option_word("prntest", [](Interpreter& in, bool on) {
        if (on) print_test_page(in.session());
    });
}

}  // namespace

void install(RuntimeSetup& setup, std::string definition_file, bool configuration_found) {
    static bool registered = false;
    if (!registered) {
        register_statements();
        registered = true;
    }
    // A run that ends before a command's clean-up (a procedure ending the
    // run) still completes channel 6's print job or file; a preview nobody
    // can look at any more is dropped.
    setup.at_end = [previous = std::move(setup.at_end)](Session& session) {
        if (PrinterSetup* p = session.find_part<PrinterSetup>(); p && print::preview_name(p->channel_output))
            p->channel_list.reset();
        // The rest of the end runs first; then a job that could not be
        // completed is the run's error (shown, logged, on standard error).
        std::optional<TarvoError> failed;
        try {
            end_channel_job(session);
        } catch (const TarvoError& e) {
            failed = e;
        } catch (const std::exception& e) {
            failed = unexpected_failure(e);
        }
        if (previous) previous(session);
        if (failed) throw *failed;
    };
    setup.at_start.push_back([definition_file, configuration_found](Session& session) {
        session.part<PrinterSetup>().configured_file = definition_file;
        session.part<PrinterSetup>().configuration_found = configuration_found;
        attach(session);
    });
}

}  // namespace tarvo::printing
