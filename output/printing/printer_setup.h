#pragma once
// The session's printer: the loaded definition, where jobs go, the print
// settings that statements change, and the one print job that channel 6 and
// print blocks write to. A Session part.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/print/list_outputs.h"
#include "output/printer/page_renderer.h"
#include "output/printer/print_job.h"
#include "output/printer/printer_definition.h"
#include "output/printing/print_progress_box.h"
#include "platform/print/print_sink.h"

namespace tarvo {
class Session;
}

namespace tarvo::printing {

// A print job with its destination and, for page printers, its renderer.
struct ActiveJob {
    std::unique_ptr<PrintSink> sink;
    std::unique_ptr<printer::PageRenderer> renderer;
    std::unique_ptr<printer::PrintJob> job;
    std::unique_ptr<PrintProgressBox> box;  // a page printer's job on the screen (closed first)
};

struct PrinterSetup {
    // The definition file: the configured name, then "prn5w", then "prn4w".
    std::string configured_file;
    bool configuration_found = true;  // for the status line
    bool tried = false;             // loading was attempted
    bool loaded = false;
    char digit = '5';               // of the file's name, for the status line
    std::string file;               // the name that was loaded
    printer::PrinterDefinition definition = printer::plain_definition();
    bool fonts_pending = false;     // the type-3 soft fonts go before the next job

    // Destination. `target` set by `.setprns`: a queue of the print server,
    // a device or a print file; empty: the definition decides (the server's
    // queue with the spooler flag or a GDI type, else the port's device).
    std::string queue;              // the chosen queue of the print server; empty: its default
    SinkTarget target;
    bool target_set = false;
    int port = -1;                  // .setprnnum; -1: the definition's port

    // Settings of the jobs.
    bool single_sheets = false;
    int parity = 0;
    bool form_feed = true;
    printer::PageSetup page;
    int default_font = 0;
    int print_style = 21;           // the configuration's style number (BA): orientation and paper
    // How long a busy printer is waited for before the question (the
    // configuration's 120 or 1800 seconds, 5000 without a configuration file).
    int busy_wait_seconds = 5000;

    // Page renderers: the PDF writer plugs in here; by default pages are plain text.
    std::function<std::unique_ptr<printer::PageRenderer>()> page_renderer;
    // A renderer for PDF files named as list outputs; empty: no PDF writer.
    std::function<std::unique_ptr<printer::PageRenderer>()> pdf_renderer;

    // The job of channel 6, open from its first line to the end of the command.
    std::unique_ptr<ActiveJob> channel_job;
    // A list output that channel 6 goes to instead of the printer: "preview"
    // or a ".pdf" file named by `.setprns`; empty: the printer.
    std::string channel_output;
    // Channel 6's list output, open from its first line to the end of the
    // command, with the line being written.
    std::unique_ptr<print::PrintOutput> channel_list;
    std::string channel_line;
    bool channel_line_open = false;

    // The printer list of `.prnfirst` / `.prnnext`.
    std::vector<std::string> listed;
    std::size_t next_listed = 0;
};

// Orientation and paper of the jobs from the print style (the definition's
// settings line, else the configuration's BA): its two low bits 1 portrait,
// 2 landscape; then A4 (bit 2), A3 (bit 3), otherwise A5.
printer::PageSetup page_setup(const PrinterSetup& p);
// A listing's `mp:1` (condensed) and `la:1` (landscape) on the page of its job.
void apply_options(printer::JobSettings& settings, const print::PrintOptions& options);

// Loads definition `name` (searched along the search path); 0 or the error
// code (141, 142, 148). Loading frees the previous definition.
int load_definition(Session& session, const std::string& name);
// The definition of the session, loaded on first use: the configured file,
// "prn5w", "prn4w"; a failure shows the status line.
PrinterSetup& printer_setup(Session& session);

// "PRN5W xxx INIT5W xxx VIDEO xx XMS xxxx" of the session: the definition and
// start-up file found or not, the screen buffer and the free memory in megabytes.
std::string definition_status_line(Session& session);

// Opens a print job titled `title` on the current printer; throws error 340
// (message shown) when the destination cannot be opened. A page printer's job
// shows its progress box, except for the grid's preview (`from_preview`).
std::unique_ptr<ActiveJob> open_job(Session& session, const std::string& title,
                                    const print::PrintOptions& options = {}, bool from_preview = false);
// A job writing to the print file `path` (Linux) with the loaded definition.
std::unique_ptr<ActiveJob> open_file_job(Session& session, const std::string& path, const std::string& title);

// Ends the job of channel 6 when one is open.
void end_channel_job(Session& session);

// The printer parameters box ("Parametry tisku").
void show_parameters(Session& session);
// The test page ("Zkouška tisku").
void print_test_page(Session& session);
// The printer pick list of the print server's queues; false for Esc.
bool choose_printer(Session& session);
// Prints the screen (mode as a print-screen mode value) on the current printer.
void print_screen(Session& session, int mode);

}  // namespace tarvo::printing
