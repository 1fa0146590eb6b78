/*
 * Drives a single print job over a loaded printer definition. begin sends the start sequences and
 * any soft-font or character download. text, attribute, line_end and new_page turn the job's
 * content into bytes, using the translation table and character-set switches. end sends the
 * closing sequences and completes the sink. On text printers every byte goes through put, which
 * drops bytes of pages that parity skips unless whole_job_ is set; flush then hands each buffered
 * chunk to write_out, which tests the port, waits on a busy printer and asks through the hooks.
 * With a renderer, text collects in run_ and is drawn in the current style whenever the style,
 * line or page changes. begin must come first, since it opens the state that end checks and sets
 * page_ to 1.
 */
#include "output/printer/print_job.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::printer {
namespace {
constexpr int kCzechPrinterPage = 2;  // IBM 852
constexpr int kBusySlice = 100;       // ms between looks at the keyboard while a printer is busy
constexpr int kLinesBetweenLooks = 50;  // a page printer's lines between looks at the keyboard
}

// Bits outside the mask are forced to the ready pattern 0x90, so only masked bits can change the
// result. For example, status 0x88 with mask 0x80 gives 0x80 | 0x10 = 0x90, which is ready. Status
// 0x98 with mask 0xFF keeps bit 0x08, which the 0x29 test reports as an error. Statuses 128 and 2
// are errors whatever the mask, and any other value that is not ready, such as 0x10, is busy.
PortState port_state(int status, int mask) {
    int v = ((status & mask) | (~mask & 0x90)) & 0xFF;
    if ((v & 0xB9) == 0x90) return PortState::ready;
    if ((v & 0x29) != 0 || status == 128 || status == 2) return PortState::error;
    return PortState::busy;
}

// Builds the download bytes without sending them. The loop stops at the first file that cannot be
// read, so later fonts are never included even if present. At most eight fonts are built, whatever
// soft_fonts says. Without a read_font hook, only message 167 for laser.fnt is shown and the
// result is empty.
std::string soft_font_download(const PrinterDefinition& definition, const JobHooks& hooks) {
    std::string out;
    // Font identifiers are one digit: 2 to 9.
    for (int i = 0; i < definition.soft_fonts && i + 2 <= 9; ++i) {
        std::string name = i == 0 ? "laser.fnt" : "laser" + std::to_string(i) + ".fnt";
        std::string bytes;
        if (!hooks.read_font || !hooks.read_font(name, bytes)) {
            if (hooks.message) hooks.message(kMessageFontMissing, name);
            break;
        }
        if (hooks.message) hooks.message(kMessageSendingFont, name);
        out += "\x1b*c";
        out += static_cast<char>('0' + i + 2);
        out += 'D';
        out += bytes;
        out += "\x1b*c5F";
    }
    return out;
}

// Only references to the definition and sink are kept, so both must outlive the job; settings and
// hooks are moved in. A null renderer selects the text-printer path in every method.
PrintJob::PrintJob(const PrinterDefinition& definition, printing::PrintSink& sink, JobSettings settings,
                   JobHooks hooks, PageRenderer* renderer)
    : def_(definition), sink_(sink), settings_(std::move(settings)), hooks_(std::move(hooks)), renderer_(renderer) {}

PrintJob::~PrintJob() {
    // A job left open by an error never completes at its destination.
    if (state_ == State::open) sink_.cancel();
}

// page_ counts from 1, so parity 1 keeps pages 1, 3 and 5, and parity 2 keeps pages 2 and 4. Any
// other parity value prints every page. Before begin, page_ is 0, which counts as even.
bool PrintJob::printing_page() const {
    if (settings_.parity == 1) return page_ % 2 == 1;
    if (settings_.parity == 2) return page_ % 2 == 0;
    return true;
}

// Yields an empty sequence when the second attribute table has no such entry, so put then sends
// nothing.
std::string PrintJob::page_sequence(std::size_t entry) const {
    return entry < def_.attributes[1].size() ? def_.attributes[1][entry] : std::string();
}

void PrintJob::begin() {
    state_ = State::open;
    page_ = 1;
    // The renderer path sends no start sequences. The document is begun, and a type-4 definition
    // takes its default font only when the number lies within 1 to fonts.size(). Page 1 is begun
    // only if parity prints it.
    if (renderer_) {
        renderer_->begin_document(settings_.page);
        if (def_.type == 4 && settings_.default_font > 0 &&
            settings_.default_font <= static_cast<int>(def_.fonts.size()))
            style_.font = &def_.fonts[static_cast<std::size_t>(settings_.default_font) - 1];
        if (printing_page()) {
            renderer_->begin_page();
            if (hooks_.page_started) hooks_.page_started(page_);
        }
        return;
    }
    // Soft fonts go straight to sink_.write, ahead of the buffered start sequences. A failed write
    // rebuilds the whole download, showing its messages again, and retries until it succeeds or
    // try_again declines, in which case cancel throws.
    if (settings_.download_fonts && def_.type == 3) {
        for (;;) {
            std::string fonts = soft_font_download(def_, hooks_);
            if (sink_.write(fonts)) break;
            if (hooks_.message) hooks_.message(kMessageWriteFailed, sink_.error());
            if (!hooks_.try_again || !hooks_.try_again(kMessageWriteFailed)) cancel();
        }
    }
    // The start sequences belong to the job, whichever pages are printed.
    whole_job_ = true;
    // Control entries 1 and 2 are the start sequences that end sends again when reset_at_end is
    // set.
    put(def_.control[1]);
    put(def_.control[2]);
    put(settings_.init);
    // Entries 4-7 of the second attribute table lie beyond an attribute's
    // two-bit digit: condensed print on and off, landscape on and off.
    if (settings_.page.condensed) put(page_sequence(4));
    if (settings_.landscape_sequence) put(page_sequence(6));
    // After the download and control entry 3, current_set_ says the alternative set is active, so
    // the first alternative character sends no switch of its own.
    current_set_ = kBaseSet;
    if (def_.type == 1 && (def_.has_alternative_characters() || def_.line_size != 0) && !def_.records.empty()) {
        download_characters();
        put(def_.control[3]);
        current_set_ = kAlternativeSet;
    }
    // From here on, bytes of a page that parity skips are dropped.
    whole_job_ = false;
}

// One unit per record: the extra block (the download header) with the record behind it.
void PrintJob::download_characters() {
    for (const std::string& record : def_.records) {
        // Each unit goes through put, so a long download is split at buffer boundaries like any
        // other output.
        std::string unit = def_.extra;
        unit += record;
        put(unit);
    }
}

// A form feed flushes at once, so each page leaves the buffer as it ends. A full buffer also
// flushes; for example, 1206 bytes go out as 500, 500 and 206, the last at end.
void PrintJob::put(char byte) {
    if (!printing_page() && !whole_job_) return;
    buffer_ += byte;
    if (buffer_.size() >= kOutputBuffer || byte == '\f') flush();
}

void PrintJob::put(std::string_view bytes) {
    for (char c : bytes) put(c);
}

// The keyboard is polled once before every buffer write, so a cancel request drops the buffer
// without sending it.
void PrintJob::flush() {
    if (buffer_.empty()) return;
    if (hooks_.cancel_requested && hooks_.cancel_requested()) cancel();
    write_out(buffer_);
    buffer_.clear();
}

void PrintJob::write_out(std::string_view bytes) {
    using Clock = std::chrono::steady_clock;
    // A busy printer is waited for (the keyboard still cancels) up to the
    // configured time, then asked about; an error is asked about at once.
    bool waiting = false;
    Clock::time_point busy_since;
    // Each pass writes what the device takes now, and remove_prefix keeps the rest for the next
    // pass. A spooled definition skips the status test and is treated as ready.
    while (!bytes.empty()) {
        // A port written directly is asked whether the printer is ready.
        int status = def_.spooler ? -1 : sink_.status();
        PortState state = status >= 0 ? port_state(status, def_.status_mask) : PortState::ready;
        bool device_full = false;
        if (state == PortState::ready) {
            long n = sink_.write_now(bytes);
            // A negative count is a failed write: the sink is cancelled and error
            // kMessageCannotOpen carries the sink's reason. A count of zero means nothing was
            // taken; it is handled as busy with device_full set, so the wait blocks on the device
            // instead of sleeping.
            if (n < 0) {
                std::string why = sink_.error();
                sink_.cancel();
                state_ = State::ended;
                throw TarvoError(kMessageCannotOpen, why);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
            if (bytes.empty()) break;
            if (n > 0) {  // it took some: the wait starts again
                waiting = false;
                continue;
            }
            state = PortState::busy;
            device_full = true;
        }
        // The busy timer starts at the first busy pass and restarts after any progress or any
        // try_again. Each slice is at most kBusySlice ms, trimmed to the time left; for example, a
        // 300 ms limit with 250 ms waited leaves a 50 ms slice.
        if (state == PortState::busy) {
            Clock::time_point now = Clock::now();
            if (!waiting) waiting = true, busy_since = now;
            auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - busy_since).count();
            if (waited < settings_.busy_wait_ms) {
                if (hooks_.cancel_requested && hooks_.cancel_requested()) cancel();
                int slice = static_cast<int>(std::min<long long>(kBusySlice, settings_.busy_wait_ms - waited));
                if (device_full) sink_.wait_ready(slice);
                else std::this_thread::sleep_for(std::chrono::milliseconds(slice));  // the status says busy
                continue;
            }
        }
        // This is reached for an error status, or for busy once the wait is used up, which happens
        // at once when busy_wait_ms is 0. A true answer loops back to test the port again with a
        // fresh wait.
        if (hooks_.message) hooks_.message(kMessageNotReady, {});
        if (!hooks_.try_again || !hooks_.try_again(kMessageNotReady)) cancel();
        waiting = false;
    }
}

// Always throws, so no caller continues past it. buffer_ and run_ are dropped so nothing unsent
// reaches the device. Setting state_ to ended stops both end and the destructor from touching the
// sink again.
void PrintJob::cancel() {
    buffer_.clear();
    run_.clear();
    sink_.cancel();
    state_ = State::ended;
    throw TarvoError(kErrorCancelled);
}

// Each further set has an on sequence at control entry 5 + 2k and an off sequence at 6 + 2k, where
// k is its offset from kFurtherSetFirst. Moving from one further set to another sends the old
// set's off sequence first.
void PrintJob::enter_set(int cls) {
    if (cls >= kFurtherSetFirst && cls <= kFurtherSetLast) {
        if (further_set_ == cls) return;
        if (further_set_ != 0) put(def_.control[6 + 2 * (further_set_ - kFurtherSetFirst)]);
        put(def_.control[5 + 2 * (cls - kFurtherSetFirst)]);
        further_set_ = cls;
        return;
    }
    // The base and alternative sets are reached from a further set by leaving it.
    if (further_set_ != 0) {
        put(def_.control[6 + 2 * (further_set_ - kFurtherSetFirst)]);
        further_set_ = 0;
    }
    // kComposed characters print from the alternative set, and every other class below the further
    // sets maps to the base set. Control entry 3 switches to the alternative set and entry 4
    // switches back.
    int wanted = cls == kAlternativeSet || cls == kComposed ? kAlternativeSet : kBaseSet;
    if (current_set_ == wanted) return;
    put(def_.control[wanted == kAlternativeSet ? 3 : 4]);
    current_set_ = wanted;
}

void PrintJob::character(std::uint8_t code) {
    // Codes 14 and 15 go through the table like printable codes; all other codes below 32 pass
    // through unchanged, with no set switch.
    if (code < 32 && code != 14 && code != 15) {
        put(static_cast<char>(code));
        return;
    }
    const Translation& t = def_.table[code];
    if (code == 128 && t.byte == 0) {  // no euro sign on this printer
        // Any byte 128 inside the replacement is skipped, so a replacement containing the euro
        // sign cannot recurse.
        for (char c : settings_.euro)
            if (static_cast<std::uint8_t>(c) != 128) character(static_cast<std::uint8_t>(c));
        return;
    }
    // With czech_page, every code above 127 bypasses the table and is converted from the internal
    // page in the base set.
    if (settings_.czech_page && code >= 128) {
        enter_set(kBaseSet);
        put(convert_text(std::string(1, static_cast<char>(code)), internal_page(), kCzechPrinterPage));
        return;
    }
    enter_set(t.cls);
    put(static_cast<char>(t.byte));
}

void PrintJob::text(std::string_view s) {
    // A byte 1 with two bytes after it is an attribute and a font number; a 1 nearer the end
    // prints as a character. A byte 2 followed by 0xFD and two more bytes is a four-byte group
    // that prints as one '?'. On the renderer path, text of skipped pages is dropped.
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<std::uint8_t>(s[i]);
        if (c == 1 && i + 2 < s.size()) {
            attribute(static_cast<std::uint8_t>(s[i + 1]), static_cast<std::uint8_t>(s[i + 2]));
            i += 2;
            continue;
        }
        if (c == 2 && i + 3 < s.size() && static_cast<std::uint8_t>(s[i + 1]) == 0xFD) {
            c = '?';  // a character beyond the internal page
            i += 3;
        }
        if (renderer_) {
            if (printing_page()) run_ += static_cast<char>(c);
        } else {
            character(c);
        }
    }
}

// Ignored on renderer jobs. On text printers it bypasses the table and set switching but still
// obeys page parity and buffering.
void PrintJob::raw(std::string_view bytes) {
    if (renderer_) return;
    put(bytes);
}

void PrintJob::picture(const Picture& picture) {
    if (!renderer_ || !printing_page()) return;
    // Pending text is drawn first, so it lands before the picture in its own style.
    if (!run_.empty()) renderer_->text(run_, style_), run_.clear();
    renderer_->picture(picture);
}

void PrintJob::attribute(std::uint8_t a, int font) {
    // The byte splits into d1 (bits 6-7), d2 (bits 3-5) and d3 (bits 0-2); for example, octal 0123
    // gives d1 1, d2 2 and d3 3. The renderer maps d2 to bold, d1 bit 0 to italic, and d1 bit 1 or
    // any nonzero d3 to underline. It uses the font number only within 1 to fonts.size(); text
    // printers ignore the font number.
    int d1 = a >> 6 & 3, d2 = a >> 3 & 7, d3 = a & 7;
    if (renderer_) {
        if (!run_.empty()) renderer_->text(run_, style_), run_.clear();
        style_.bold = d2 != 0;
        style_.italic = d1 & 1;
        style_.underline = d1 & 2 || d3 != 0;
        if (font > 0 && font <= static_cast<int>(def_.fonts.size()))
            style_.font = &def_.fonts[static_cast<std::size_t>(font) - 1];
        return;
    }
    // Each digit picks the sequence at that index of its own table, and an index the table lacks
    // sends nothing.
    if (static_cast<std::size_t>(d2) < def_.attributes[0].size()) put(def_.attributes[0][d2]);
    if (static_cast<std::size_t>(d1) < def_.attributes[1].size()) put(def_.attributes[1][d1]);
    if (static_cast<std::size_t>(d3) < def_.attributes[2].size()) put(def_.attributes[2][d3]);
}

void PrintJob::line_end() {
    if (renderer_) {
        // The keyboard is looked at now and then, so that keys meant for
        // later are seldom taken by a look.
        if (++lines_since_look_ >= kLinesBetweenLooks) {
            lines_since_look_ = 0;
            if (hooks_.cancel_requested && hooks_.cancel_requested()) cancel();
        }
        // The line count runs on skipped pages too, so the keyboard is still looked at while they
        // are passed over.
        if (!printing_page()) return;
        if (!run_.empty()) renderer_->text(run_, style_), run_.clear();
        renderer_->new_line();
        return;
    }
    put("\r\n");
}

void PrintJob::new_page() {
    if (renderer_) {
        if (printing_page()) {
            if (!run_.empty()) renderer_->text(run_, style_), run_.clear();
            renderer_->end_page();
        }
        // page_ advances before the parity test, so the sheet prompt and begin_page apply to the
        // new page. A cancel request is checked at every page end.
        ++page_;
        lines_since_look_ = 0;
        if (hooks_.cancel_requested && hooks_.cancel_requested()) cancel();
        if (printing_page() && settings_.single_sheets && hooks_.next_sheet && !hooks_.next_sheet(true)) cancel();
        if (printing_page()) {
            renderer_->begin_page();
            if (hooks_.page_started) hooks_.page_started(page_);
        }
        return;
    }
    // Preview ends a page with CR LF, form-feed paper with CR FF, and continuous paper with five
    // line feeds. The explicit flush sends the finished page before the sheet prompt.
    if (settings_.preview) put("\r\n");
    else if (settings_.form_feed) put("\r\f");
    else put("\n\n\n\n\n");
    flush();
    ++page_;
    // Here next_sheet receives false, while the renderer path passes true. It is asked only for
    // pages that parity prints.
    if (printing_page() && settings_.single_sheets && hooks_.next_sheet && !hooks_.next_sheet(false)) cancel();
}

void PrintJob::end() {
    // Returns quietly unless the job is open, so a second end, or an end after cancel, does
    // nothing.
    if (state_ != State::open) return;
    if (renderer_) {
        if (printing_page()) {
            if (!run_.empty()) renderer_->text(run_, style_), run_.clear();
            renderer_->end_page();
        }
        // The renderer's whole document goes through write_out at once, bypassing the buffer and
        // the parity filter.
        std::string document = renderer_->end_document();
        write_out(document);
    } else {
        if (further_set_ != 0) enter_set(kBaseSet);
        // The landscape-off and condensed-off sequences (entries 7 and 5) are sent whatever the
        // last page's parity.
        whole_job_ = true;
        if (settings_.landscape_sequence) put(page_sequence(7));
        if (settings_.page.condensed) put(page_sequence(5));
        whole_job_ = false;
        if (settings_.reset_at_end) {
            whole_job_ = true;
            put(def_.control[1]);
            put(def_.control[2]);
            whole_job_ = false;
        }
        flush();
    }
    // state_ is set to ended before finish, so a failing finish throws without the destructor
    // cancelling the sink.
    state_ = State::ended;
    if (!sink_.finish()) throw TarvoError(kMessageCannotOpen, sink_.error());
}

}  // namespace tarvo::printer
