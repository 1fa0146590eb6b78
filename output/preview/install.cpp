/*
 * Wires the print preview into a run. install registers the two option words once and queues
 * attach for the session start; attach adds a list output that answers the preview names with a
 * RecordingOutput. When that output has recorded a job, show_preview displays it, and the
 * preview's print key replays the recording through print_job to the "prn" output. The option
 * words store a line count in the session's PreviewSettings, which the window reads.
 */
#include "output/preview/install.h"

#include <exception>
#include <memory>

#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "output/print/list_outputs.h"
#include "output/preview/preview_window.h"

namespace tarvo::preview {
namespace {

// Printing from the preview: the job goes to the printer ("prn") through the
// session's list outputs, call for call as the listing sent it.
bool print_job(Session& session, const print::PrintOptions& options, const PrintRecording& job, std::string& message) {
    try {
        // A copy, so the options captured for the preview stay as they were and every print from
        // the same preview starts from them.
        print::PrintOptions direct = options;
        direct.from_preview = true;
        std::unique_ptr<print::PrintOutput> printer =
            print::find_list_output(session.find_part<print::ListOutputs>(), "prn", direct);
        if (!printer) {
            message = message_text(session, 340);
            return false;
        }
        // The printer receives every recorded line and page break in order, then one finish.
        job.replay(*printer);
        return true;
    } catch (const TarvoError& e) {
        message = message_text(session, e.number());
        if (!e.detail().empty()) message += " " + e.detail();
        return false;
    }
}

void attach(Session& session) {
    session.part<print::ListOutputs>().add(
        [&session](std::string_view name, const print::PrintOptions& options) -> std::unique_ptr<print::PrintOutput> {
            if (!print::preview_name(name)) return nullptr;
            // The options are captured by value because the factory's reference parameter is gone
            // once it returns; the session is captured by reference and must outlive the output.
            return std::make_unique<RecordingOutput>([&session, options](const PrintRecording& job) {
                show_preview(session, job, [&session, options](const PrintRecording& j, std::string& message) {
                    return print_job(session, options, j, message);
                });
            });
        });
}

// Switching a word off clears the count only when that word's count is in effect, so turning off
// preview_60 after preview_50 was turned on keeps 50.
void lines_word(interp::Interpreter& in, bool on, int lines) {
    PreviewSettings& p = in.session().part<PreviewSettings>();
    if (on) p.lines = lines;
    else if (p.lines == lines) p.lines = 0;
}

}  // namespace

void install(RuntimeSetup& setup) {
    // The words are registered once per process, while attach is queued on every setup passed in.
    static bool registered = false;
    if (!registered) {
        interp::register_option_word("preview_50", [](interp::Interpreter& in, bool on) { lines_word(in, on, 50); });
        interp::register_option_word("preview_60", [](interp::Interpreter& in, bool on) { lines_word(in, on, 60); });
        registered = true;
    }
    setup.at_start.push_back(attach);
}

}  // namespace tarvo::preview
