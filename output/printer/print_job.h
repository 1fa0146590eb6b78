#pragma once
// One print job on a loaded definition: text through the translation table
// and the character sets, attributes as escape sequences, the 500-byte output
// buffer, the keyboard poll that cancels a job (error 88), page ends with the
// sheet prompt and page parity, the type-1 character download and the type-3
// soft fonts. GDI definitions (type 4) draw through a page renderer instead.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "output/printer/page_renderer.h"
#include "output/printer/printer_definition.h"
#include "platform/print/print_sink.h"

namespace tarvo::printer {

inline constexpr int kErrorCancelled = 88;
inline constexpr std::size_t kOutputBuffer = 500;

// Numbered messages the job shows.
enum JobMessage : int {
    kMessageNextSheet = 114,
    kMessageNotReady = 145,
    kMessageFontMissing = 167,
    kMessageSendingFont = 168,
    kMessageScreenTooLarge = 177,
    kMessageWriteFailed = 202,
    kMessageCannotOpen = 340,
};

struct JobHooks {
    // Polled before every buffer write, while a busy printer is waited for,
    // and at a page printer's page ends and every 50th line: true when Esc or
    // "C" was pressed.
    std::function<bool()> cancel_requested;
    // Single sheets, before every page after the first: true continues (Enter).
    std::function<bool(bool gdi)> next_sheet;
    // A numbered message with its detail (a file name), shown while it lasts.
    std::function<void(int number, std::string_view detail)> message;
    // After messages 145 and 202: true to try again, false to give up (Esc, "C").
    std::function<bool(int number)> try_again;
    // A page printer's job starts printing page `number` (from 1).
    std::function<void(int number)> page_started;
    // The bytes of a soft-font file found along the search path; false when missing.
    std::function<bool(std::string_view name, std::string& bytes)> read_font;
};

struct JobSettings {
    std::string title;
    bool single_sheets = false;
    int parity = 0;              // 0 every page, 1 odd pages only, 2 even pages only
    bool form_feed = true;       // false: continuous paper without form feed (five line feeds)
    bool preview = false;        // the grid's preview: a page ends with "\r\n"
    std::string init;            // sent after the start sequences (.init, .initx)
    bool reset_at_end = false;   // .lpreset: the start sequences again at the end
    std::string euro = "EUR";    // printed for the euro sign where the table has no byte for it
    bool landscape_sequence = false;  // a text printer gets the definition's landscape sequence
    bool czech_page = false;     // .lpczech: letters above 127 in the Czech printer page (852)
    bool download_fonts = false; // the type-3 soft fonts go first
    int default_font = 0;        // GDI: font number of the print settings
    // How long a busy printer is waited for before message 145 asks what to
    // do (the configuration's 120, 1800 or 5000 seconds); 0 asks at once.
    int busy_wait_ms = 0;
    PageSetup page;
};

// The port status test: the status s masked by m as (s AND m) OR (NOT m AND 0x90).
enum class PortState { ready, busy, error };
PortState port_state(int status, int mask);

class PrintJob {
public:
    // Text printers write to `sink`; a GDI definition needs `renderer` too.
    PrintJob(const PrinterDefinition& definition, printing::PrintSink& sink, JobSettings settings, JobHooks hooks,
             PageRenderer* renderer = nullptr);
    ~PrintJob();

    // Start sequences, downloads and the first page.
    void begin();
    // Text of the internal code page; byte 1 followed by an attribute and a
    // font number changes the attribute.
    void text(std::string_view internal);
    // Bytes sent as they are (print-screen graphics, control sequences).
    void raw(std::string_view bytes);
    // A page printer's picture at the current line (text printers take theirs as raw bytes).
    void picture(const Picture& picture);
    void attribute(std::uint8_t attribute, int font = 0);
    void line_end();
    void new_page();
    // Flushes and completes the job at the destination.
    void end();
    // Drops what is not sent and closes the destination, then throws error 88.
    [[noreturn]] void cancel();

    int page() const { return page_; }
    bool ended() const { return state_ == State::ended; }

private:
    enum class State { created, open, ended };
    void put(char byte);
    void put(std::string_view bytes);
    void flush();
    void write_out(std::string_view bytes);
    void character(std::uint8_t code);
    void enter_set(int cls);
    void download_characters();
    void download_fonts();
    bool printing_page() const;
    std::string page_sequence(std::size_t entry) const;

    const PrinterDefinition& def_;
    printing::PrintSink& sink_;
    JobSettings settings_;
    JobHooks hooks_;
    PageRenderer* renderer_;
    State state_ = State::created;
    std::string buffer_;
    int page_ = 0;
    int current_set_ = kBaseSet;    // kBaseSet or kAlternativeSet
    int further_set_ = 0;           // 0 or 10-13
    bool whole_job_ = false;        // bytes of the job itself, sent whatever the page parity
    TextStyle style_;
    std::string run_;               // GDI: text of the current style not yet drawn
    int lines_since_look_ = 0;      // GDI: lines since the keyboard was looked at
};

// The bytes of a type-3 soft-font download: for font i the sequence
// ESC "*c" (i+2) "D", the file "laser.fnt" (i = 0) or "laser<i>.fnt", then
// ESC "*c5F". Message 168 is shown for every file, 167 for a missing one,
// which stops the download.
std::string soft_font_download(const PrinterDefinition& definition, const JobHooks& hooks);

}  // namespace tarvo::printer
