/*
 * Throttles progress text for one transfer: update builds a bytes-done line and shows it on the
 * session's message line, and the destructor clears that line only if update ever showed
 * something.
 */
#include "net/ftp/transfer_progress.h"

#include "host/messages/message_line.h"
#include "platform/codepages/code_page.h"

namespace tarvo::ftp {

TransferProgress::TransferProgress(Session& session, std::string name)
    : session_(session), name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}

TransferProgress::~TransferProgress() {
    if (visible_) clear_message(session_);
}

void TransferProgress::update(std::int64_t done, std::int64_t total) {
    auto now = std::chrono::steady_clock::now();
    // Nothing appears during the first second, so short transfers leave the message line
    // untouched.
    if (now - start_ < std::chrono::seconds(1)) return;
    if (visible_ && now - shown_ < std::chrono::milliseconds(250)) return;
    std::string text = name_ + from_utf8(": přeneseno ") + std::to_string(done);
    if (total > 0) text += " z " + std::to_string(total);
    text += " B";
    show_message(session_, text);
    shown_ = now;
    visible_ = true;
}

}  // namespace tarvo::ftp
