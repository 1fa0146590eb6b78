/*
 * Holds a session's printer setup and opens print jobs on it. printer_setup loads a definition the
 * first time it is asked and falls back to the plain one. open_job picks the output target from
 * the definition's type and the setup's chosen target, queue or port, then opens the sink. It
 * builds the job settings from the setup and the session switches, and attaches key and message
 * hooks. Type 4 jobs not opened from a preview also get a progress box. The remaining functions
 * are menu actions built on these: parameters, test page, printer choice and print screen.
 */
#include "output/printing/printer_setup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "host/menus/pick_lists.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/canvas.h"
#include "host/screen/text_screen.h"
#include "language/statements/settings_state.h"
#include "output/printer/screen_print.h"
#include "platform/codepages/code_page.h"
#include "platform/system/system_info.h"
#include "relations/files/relation_reference.h"
#include "relations/session/session_relations.h"

namespace tarvo::printing {
namespace {

constexpr int kKeyEnter = 13, kKeyEsc = 27;
const char* const kNoPrinter = "Není nainstalována\nžádná tiskárna\n nebo nelze standardně nastavit";
const char* const kDefectivePrinter = "Default tiskarna je defektni";

// Looks the name up on the session relations' search path; an empty result means it was not found.
std::string find_file(Session& session, const std::string& name) {
    return rel::find_on_search_path(rel::session_relations(session).context(), name);
}

bool read_whole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

void show(Session& session, int number, std::string_view detail) {
    std::string text = message_text(session, number);
    if (!detail.empty()) text += " " + std::string(detail);
    show_message(session, text);
}

// Only the low byte of a key is compared, so Esc, 'C' and 'c' cancel whatever the upper bits hold.
bool escape_key(int key) { return (key & 0xFF) == kKeyEsc || (key & 0xFF) == 'C' || (key & 0xFF) == 'c'; }

// Without a host this answers Esc. try_again then gives up and next_sheet stops, instead of
// waiting forever.
int wait_key(Session& session, std::string_view what) {
    return session.host ? static_cast<int>(session.host->wait_key(what, false)) : kKeyEsc;
}

printer::JobHooks hooks_for(Session& session) {
    printer::JobHooks h;
    h.cancel_requested = [&session] {
        HostPort* host = session.host;
        if (!host) return false;
        // A key other than Esc or "C" stays for whoever reads keys next.
        int next = host->query(HostQuery::peek_entry);
        if (next != 0 && !escape_key(next)) return false;
        // Reached only when no key is pending or the pending key is a cancel key, so this never
        // takes a key meant for someone else.
        int key = static_cast<int>(host->poll_key());
        return key != 0 && escape_key(key);
    };
    h.next_sheet = [&session](bool gdi) {
        if (gdi) {
            // For the gdi case, only answer 1 continues.
            int answer = message_box(session, from_utf8("Pokračování tisku"),
                                     from_utf8("OK \t- tisk další strany\nStorno \t- ukončení tisku"), 3, 2);
            return answer == 1;
        }
        show(session, printer::kMessageNextSheet, {});
        // Keys other than Enter and the cancel keys are ignored, and the loop waits again.
        for (;;) {
            int key = wait_key(session, "next sheet");
            if ((key & 0xFF) == kKeyEnter) return true;
            if (escape_key(key)) return false;
        }
    };
    h.message = [&session](int number, std::string_view detail) { show(session, number, detail); };
    h.try_again = [&session](int) { return !escape_key(wait_key(session, "printer")); };
    // A font name is resolved on the search path; a missing or unreadable file reports false.
    h.read_font = [&session](std::string_view name, std::string& bytes) {
        std::string path = find_file(session, std::string(name));
        return !path.empty() && read_whole(path, bytes);
    };
    return h;
}

// `.initx`: the bytes as numbers separated by commas ("27,64"), or else the text itself.
std::string initialisation_bytes(const std::string& text) {
    // Digits build a number, and a comma, space or dot ends it. "27,64" gives the bytes 27 and 64,
    // and "27,,64." gives the same. A value above 255, as in "300", or any other character returns
    // the text unchanged. Empty text gives empty output.
    std::string out;
    int value = -1;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 255) return text;
        } else if (c == ',' || c == ' ' || c == '.') {
            if (value >= 0) out += static_cast<char>(value);
            value = -1;
        } else {
            return text;
        }
    }
    if (value >= 0) out += static_cast<char>(value);
    return out;
}

}  // namespace

void apply_options(printer::JobSettings& settings, const print::PrintOptions& options) {
    if (options.condensed) settings.page.condensed = true;
    if (options.landscape) settings.page.landscape = settings.landscape_sequence = true;
}

// The style comes from the definition's defaults when positive, else from the setup. Its low two
// bits equal to 2 mean landscape, bit 4 chooses paper 4, bit 8 paper 3, and neither gives 5. Style
// 6 gives landscape on paper 4.
printer::PageSetup page_setup(const PrinterSetup& p) {
    printer::PageSetup page = p.page;
    int style = p.definition.defaults.style > 0 ? p.definition.defaults.style : p.print_style;
    page.landscape = (style & 3) == 2;
    page.paper = style & 4 ? 4 : style & 8 ? 3 : 5;
    return page;
}

namespace {

printer::JobSettings settings_for(Session& session, PrinterSetup& p, const std::string& title) {
    printer::JobSettings s;
    s.title = title;
    s.single_sheets = p.single_sheets;
    s.parity = p.parity;
    s.form_feed = p.form_feed;
    s.page = page_setup(p);
    s.page.title = title;
    s.default_font = p.default_font;
    // The definition's settings line counts as the configuration's print defaults.
    int busy_wait = p.definition.settings_line.empty() ? p.busy_wait_seconds : p.definition.defaults.busy_wait_seconds;
    s.busy_wait_ms = busy_wait * 1000;
    // Fonts marked pending by load_definition are sent only with the first job after the load,
    // because the flag is cleared here.
    s.download_fonts = std::exchange(p.fonts_pending, false);
    // The switches of the statements.
    if (const SessionSwitches* sw = session.find_part<SessionSwitches>()) {
        s.reset_at_end = sw->printer_reset;
        s.czech_page = sw->printer_czech;
        s.euro = sw->euro;
        s.init = sw->printer_init + initialisation_bytes(sw->printer_init_extra);
    }
    return s;
}

// An explicitly chosen queue wins; otherwise the first name queue_names reports, or an empty name
// when there is none.
std::string default_queue(const PrinterSetup& p) {
    if (!p.queue.empty()) return p.queue;
    std::vector<std::string> names = queue_names();
    return names.empty() ? std::string() : names.front();
}

constexpr std::uint64_t kMegabyte = 1024 * 1024;

// The status line's VIDEO: the size of the screen buffer (the canvas the
// window shows) in megabytes, rounded up; 0 without a screen.
int screen_buffer_megabytes(Session& session) {
    if (!session.screen) return 0;
    auto canvas = session.screen->canvas();
    if (!canvas) return 0;
    // The canvas's stride times its height, rounded up to whole megabytes and capped at 99. For
    // example, 2560 x 1024 = 2621440 bytes gives 3.
    std::uint64_t bytes = static_cast<std::uint64_t>(canvas->stride()) * static_cast<std::uint64_t>(canvas->height());
    return static_cast<int>(std::min<std::uint64_t>((bytes + kMegabyte - 1) / kMegabyte, 99));
}

// The status line's XMS: the memory the run can still take in megabytes, the
// machine's available memory or what the address-space limit leaves, the less.
int free_memory_megabytes() {
    std::uint64_t free = sys::available_physical_memory();
    rlimit limit{};
    // The process's current size is read from the first field of /proc/self/statm, in pages, and
    // subtracted from the address-space limit. If that fails, nothing is counted as used. The
    // result is capped at 9999.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::uint64_t used = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            unsigned long long pages = 0;
            if (std::fscanf(f, "%llu", &pages) == 1) used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
            std::fclose(f);
        }
        std::uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        free = std::min(free, left);
    }
    return static_cast<int>(std::min<std::uint64_t>(free / kMegabyte, 9999));
}

}  // namespace

std::string definition_status_line(Session& session) {
    const PrinterSetup& p = session.part<PrinterSetup>();
    return printer::status_line(p.digit, p.loaded, p.configuration_found, screen_buffer_megabytes(session),
                                free_memory_megabytes());
}

// Returns the missing code when the file is not on the search path or cannot be read, or the
// parser's nonzero code. The setup changes only on success, and tried is set either way.
int load_definition(Session& session, const std::string& name) {
    PrinterSetup& p = session.part<PrinterSetup>();
    p.tried = true;
    std::string path = find_file(session, name);
    std::string text;
    if (path.empty() || !read_whole(path, text)) return printer::kErrorMissing;
    printer::PrinterDefinition d;
    if (int code = printer::parse_printer_definition(text, d)) return code;
    p.definition = std::move(d);
    p.loaded = true;
    p.file = name;
    // Only type 3 definitions with soft fonts mark fonts for download.
    p.fonts_pending = p.definition.type == 3 && p.definition.soft_fonts > 0;
    return 0;
}

PrinterSetup& printer_setup(Session& session) {
    PrinterSetup& p = session.part<PrinterSetup>();
    // The search runs once per session; later calls return whatever it left, even the plain
    // fallback.
    if (p.tried) return p;
    p.tried = true;
    std::vector<std::pair<std::string, char>> names;
    if (!p.configured_file.empty()) names.push_back({p.configured_file, '5'});
    names.push_back({"prn5w", '5'});
    names.push_back({"prn4w", '4'});
    int code = printer::kErrorMissing;
    // Candidates are tried in order, and the search stops at the first one that is not missing, so
    // a file with a parse error ends it. digit keeps the candidate last tried, so it is '4' when
    // none exists.
    for (const auto& [name, digit] : names) {
        code = load_definition(session, name);
        p.digit = digit;
        if (code != printer::kErrorMissing) break;
    }
    // On any failure the plain definition is used with loaded false, and the status line is shown
    // once.
    if (code != 0) {
        p.definition = printer::plain_definition();
        p.loaded = false;
        show_message(session, definition_status_line(session));
    }
    return p;
}

std::unique_ptr<ActiveJob> open_job(Session& session, const std::string& title, const print::PrintOptions& options,
                                    bool from_preview) {
    PrinterSetup& p = printer_setup(session);
    const printer::PrinterDefinition& d = p.definition;
    auto job = std::make_unique<ActiveJob>();
    SinkTarget target;
    // Type 4 always gets a renderer and a queue target. With no queue and no chosen target it
    // shows a box and throws before opening anything.
    if (d.type == 4) {
        job->renderer = p.page_renderer ? p.page_renderer() : std::make_unique<printer::PlainTextRenderer>();
        target.kind = SinkKind::queue;
        target.name = default_queue(p);
        target.format = job->renderer->format();
        if (target.name.empty() && !p.target_set) {
            message_box(session, from_utf8("Upozornění"), from_utf8(kNoPrinter), 2, 1);
            throw TarvoError(printer::kMessageCannotOpen);
        }
    } else if (p.target_set) {
        target = p.target;
    } else if (d.spooler) {
        target.kind = SinkKind::queue;
        target.name = default_queue(p);
    } else {
        target.kind = SinkKind::device;
        // A definition's port of 10 and above is the port less 10.
        int port = p.port >= 0 ? p.port : d.port;
        target.name = port_device(port > 9 ? port - 10 : port);
    }
    // A type 4 printer chosen by target keeps that target's kind and name but the renderer's
    // format.
    if (p.target_set && d.type == 4) {  // a page printer chosen by name
        target.kind = p.target.kind;
        target.name = p.target.name;
    }
    target.title = title;
    // A queue that the server does not know, that rejects jobs or is stopped cannot be opened.
    if (target.kind == SinkKind::queue && !target.name.empty() && !queue_takes_jobs(target.name)) {
        if (d.type == 4) message_box(session, from_utf8(target.name), from_utf8(kDefectivePrinter), 2, 1);
        throw TarvoError(printer::kMessageCannotOpen, from_utf8(target.name));
    }
    std::string error;
    job->sink = open_sink(target, error);
    // open_sink's error text goes into the thrown error.
    if (!job->sink) throw TarvoError(printer::kMessageCannotOpen, from_utf8(error));  // reported as 340
    printer::JobSettings settings = settings_for(session, p, title);
    // The options can only add single sheets, and they replace parity only when nonzero.
    settings.single_sheets = settings.single_sheets || options.single_sheets;
    if (options.parity) settings.parity = options.parity;
    apply_options(settings, options);
    printer::JobHooks hooks = hooks_for(session);
    if (d.type == 4 && !from_preview) {
        job->box = std::make_unique<PrintProgressBox>(session, title);
        // The hook calls the box through a raw pointer; the box is owned by the same ActiveJob as
        // the job.
        hooks.page_started = [box = job->box.get()](int page) { box->page(page); };
    }
    job->job = std::make_unique<printer::PrintJob>(d, *job->sink, settings, std::move(hooks), job->renderer.get());
    job->job->begin();
    return job;
}

std::unique_ptr<ActiveJob> open_file_job(Session& session, const std::string& path, const std::string& title) {
    PrinterSetup& p = printer_setup(session);
    auto job = std::make_unique<ActiveJob>();
    SinkTarget target;
    target.kind = SinkKind::file;
    target.name = path;
    target.title = title;
    std::string error;
    job->sink = open_sink(target, error);
    if (!job->sink) throw TarvoError(printer::kMessageCannotOpen, from_utf8(error));
    if (p.definition.type == 4)
        job->renderer = p.page_renderer ? p.page_renderer() : std::make_unique<printer::PlainTextRenderer>();
    job->job = std::make_unique<printer::PrintJob>(p.definition, *job->sink, settings_for(session, p, title),
                                                   hooks_for(session), job->renderer.get());
    job->job->begin();
    return job;
}

// Does nothing when the session has no printer setup.
void end_channel_job(Session& session) {
    PrinterSetup* p = session.find_part<PrinterSetup>();
    if (!p) return;
    // Both are ended whatever the other did; the first failure is the error.
    std::optional<TarvoError> failed;
    if (p->channel_list) {
        // The last line, then the output ends: the preview shows its pages here.
        std::unique_ptr<print::PrintOutput> out = std::move(p->channel_list);
        std::string last = std::exchange(p->channel_line, {});
        try {
            if (std::exchange(p->channel_line_open, false)) out->line(last);
            out->finish();
        } catch (const TarvoError& e) {
            failed = e;
        }
    }
    if (p->channel_job) {
        std::unique_ptr<ActiveJob> job = std::move(p->channel_job);
        try {
            job->job->end();
        } catch (const TarvoError& e) {
            if (!failed) failed = e;
        }
    }
    if (failed) throw *failed;
}

void show_parameters(Session& session) {
    PrinterSetup& p = printer_setup(session);
    const printer::PrinterDefinition& d = p.definition;
    std::string caption = from_utf8("Parametry tisku");
    // A definition that is not loaded or has type 0 only gets the not-found box.
    if (!p.loaded || d.type == 0) {
        message_box(session, caption, from_utf8(std::string("PRN") + p.digit + " se nenašel nebo je prázdný"), 1, 1);
        return;
    }
    if (d.type != 4) {
        int port = p.port >= 0 ? p.port : d.port;
        // The channel uses the same less-10 rule as open_job, and it is shown again as an LPT
        // number one higher.
        int channel = port > 9 ? port - 10 : port;
        char text[96];
        std::snprintf(text, sizeof text, "Souborový tisk\nna kanál: %d - LPT%d", channel, channel + 1);
        message_box(session, caption, from_utf8(text), 1, 1);
        return;
    }
    // A page printer: A4 at the resolution of the page description (72 dpi), 297 mm long.
    int horizontal = 72, vertical = 72;
    // The definition's line size and port fields are read here as the horizontal and vertical
    // resolutions when nonzero.
    if (d.line_size != 0) horizontal = d.line_size;
    if (d.port != 0) vertical = d.port;
    printer::PageSetup page = page_setup(p);
    int length_mm = page.paper == 3 ? 420 : page.paper == 5 ? 210 : 297;
    if (page.landscape) length_mm = page.paper == 3 ? 297 : page.paper == 5 ? 148 : 210;
    // For 297 mm at 72 dpi this gives 11692 thousandths, shown as 11.692, and 841 dots, which is
    // 70 lines at 1/6 and 93 lines at 1/8.
    int length_thousandths = length_mm * 10000 / 254;  // inches x 1000
    int height_dots = length_mm * vertical * 10 / 254;
    char text[256];
    std::snprintf(text, sizeof text,
                  "DPI vodorovně/svisle: %04d/%04d\ndélka strany: %02d.%03d\", %04d mm,\npočet řádků: %03d 1/6\", %03d "
                  "1/8\"\npočet barevných rovin: %02d",
                  horizontal, vertical, length_thousandths / 1000, length_thousandths % 1000, length_mm,
                  height_dots * 6 / vertical, height_dots * 8 / vertical, 1);
    message_box(session, caption + " - " + from_utf8(default_queue(p)), from_utf8(text), 1, 1);
}

void print_test_page(Session& session) {
    PrinterSetup& p = printer_setup(session);
    if (!p.loaded) return;  // nothing without a definition
    std::string title = from_utf8("Zkouška tisku");
    std::unique_ptr<ActiveJob> job = open_job(session, title);
    printer::PrintJob& j = *job->job;
    j.text(from_utf8("Příliš žluťoučký kůň úpěl ďábelské ódy - PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY"));
    j.line_end();
    j.line_end();
    // Each attribute digit in turn.
    for (int table = 0; table < 3; ++table) {
        int entries = table == 2 ? 4 : 7;
        for (int e = 1; e <= entries; ++e) {
            int shift = table == 0 ? 3 : table == 1 ? 6 : 0;
            if (table == 1 && e > 3) break;
            j.attribute(static_cast<std::uint8_t>(e << shift));
            char label[32];
            std::snprintf(label, sizeof label, "Atribut %o%o%o", table == 1 ? e : 0, table == 0 ? e : 0,
                          table == 2 ? e : 0);
            j.text(label);
            j.attribute(0);
            j.line_end();
        }
    }
    j.end();
}

bool choose_printer(Session& session) {
    PrinterSetup& p = printer_setup(session);
    std::vector<std::string> names = queue_names();
    if (names.empty()) {
        message_box(session, from_utf8("Upozornění"), from_utf8(kNoPrinter), 2, 1);
        return false;
    }
    std::vector<std::string> shown;
    for (const std::string& n : names) shown.push_back(from_utf8(n));
    std::optional<int> chosen = choose_value_number(session, shown);
    if (!chosen) return false;
    // The chosen number is 1-based. Clearing target_set makes open_job use this queue instead of
    // an earlier chosen target.
    p.queue = names[static_cast<std::size_t>(*chosen - 1)];
    p.target_set = false;
    return true;
}

void print_screen(Session& session, int value) {
    TextScreen* screen = session.screen;
    if (!screen) return;
    PrinterSetup& p = printer_setup(session);
    printer::ScreenMode mode = printer::screen_mode(value);
    // The screen is taken before the job opens: a page printer's job puts
    // its progress box on the screen.
    std::vector<std::string> lines;
    printer::Picture picture;
    // Modes up to 1 take the cells as text with trailing spaces trimmed. The other modes take the
    // whole canvas as RGB; without a canvas nothing is printed and no job is opened.
    if (mode.mode <= 1) {
        for (int row = 0; row < screen->rows(); ++row) {
            std::string line = screen->read_text(row, 0, screen->columns());
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(std::move(line));
        }
    } else {
        auto canvas = screen->canvas();
        if (!canvas) return;
        picture.width = canvas->width();
        picture.height = canvas->height();
        picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                Rgb c = canvas->rgb_at(x, y);
                std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
                out[0] = c.r, out[1] = c.g, out[2] = c.b;
            }
    }
    std::unique_ptr<ActiveJob> job = open_job(session, from_utf8("Grafický PrintScreen"));
    printer::PrintJob& j = *job->job;
    if (mode.mode <= 1) {
        for (const std::string& line : lines) {
            j.text(line);
            j.line_end();
        }
    } else if (mode.mode == 6) {
        j.picture(picture);
    } else {
        std::size_t buffer = p.definition.line_size > 0 ? static_cast<std::size_t>(p.definition.line_size) : 0;
        j.raw(printer::graphic_print_screen(picture, mode, buffer));
    }
    j.end();
}

}  // namespace tarvo::printing
