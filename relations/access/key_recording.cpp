#include "relations/access/key_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/codepages/code_page.h"
#include "host/headless/key_script.h"
#include "host/keys/key_names.h"
#include "host/messages/tarvo_error.h"
#include "host/port/forwarding_host_port.h"
#include "host/runtime/session.h"
#include "relations/access/access_statements.h"

namespace tarvo::access {
namespace {

constexpr KeyCode kCtrlA = 1, kEnter = 13, kBackquote = 96;

bool names_password(std::string_view what) {
    for (std::string_view word : {"password", "heslo", "masked"})
        if (what.find(word) != std::string_view::npos) return true;
    return false;
}

// One key as a line of a key script.
std::string key_line(KeyCode key) {
    if (key > 32 && key < 256 && key != 127) {
        std::string text = to_utf8(std::string(1, static_cast<char>(key)));
        if (text == "\"" || text == "\\") text = "\\" + text;
        return "\"" + text + "\"\n";
    }
    std::string_view name = name_of_key_code(key);
    if (!name.empty()) return std::string(name) + "\n";
    return "#" + std::to_string(key) + "\n";
}

// Stands in for the session's host while keys are recorded or played back:
// it takes the keys a playback file holds and writes down the keys read;
// every other request goes to the host it replaced.
class KeyRedirect final : public ForwardingHostPort {
public:
    explicit KeyRedirect(Session& session) : session_(session) {}
    ~KeyRedirect() override { close_recording(); }

    KeyCode wait_key(std::string_view what, bool at_command_line) override {
        KeyCode key = 0;
        if (!playback.empty()) {
            key = playback.front();
            playback.pop_front();
        } else {
            key = inner()->wait_key(what, at_command_line);
        }
        return recorded(key, what);
    }
    KeyCode poll_key() override {
        KeyCode key = 0;
        if (!playback.empty()) {
            key = playback.front();
            playback.pop_front();
        } else {
            key = inner()->poll_key();
        }
        return key == 0 ? 0 : recorded(key, "");
    }
    // A played-back key is the next one waiting: a look at the queue sees it.
    int query(HostQuery what) override {
        if (what == HostQuery::peek_entry && !playback.empty()) return playback.front();
        return inner()->query(what);
    }

    void close_recording() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void open_recording(int fd) {
        close_recording();
        fd_ = fd;
    }
    bool recording() const { return fd_ >= 0; }

    std::deque<KeyCode> playback;

private:
    KeyCode recorded(KeyCode key, std::string_view what) {
        if (fd_ < 0) return key;
        if (key == kCtrlA) {
            close_recording();
            return kEnter;
        }
        const MaskedEntryState* masked = session_.find_part<MaskedEntryState>();
        if (key == kBackquote || (masked && masked->depth > 0) || names_password(what)) return key;
        std::string line = key_line(key);
        // Written at once: a recording survives a run that ends abruptly.
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) close_recording();
        return key;
    }

    Session& session_;
    int fd_ = -1;
};

struct RedirectState {
    std::unique_ptr<KeyRedirect> redirect;
};

KeyRedirect& redirect(Session& session) {
    auto& s = session.part<RedirectState>();
    if (!s.redirect) s.redirect = std::make_unique<KeyRedirect>(session);
    if (session.host != s.redirect.get()) {
        if (!session.host) throw TarvoError(err::kNotAvailable, "no keyboard");
        s.redirect->set_inner(session.host);
        session.host = s.redirect.get();
    }
    return *s.redirect;
}

KeyRedirect* existing(Session& session) {
    auto* s = session.find_part<RedirectState>();
    return s ? s->redirect.get() : nullptr;
}

}  // namespace

MaskedEntry::MaskedEntry(Session& session) : session_(session) { ++session_.part<MaskedEntryState>().depth; }
MaskedEntry::~MaskedEntry() { --session_.part<MaskedEntryState>().depth; }

void start_recording(Session& session, const std::string& path, bool append) {
    KeyRedirect& r = redirect(session);
    r.close_recording();
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    struct stat before {};
    bool existed = ::stat(path.c_str(), &before) == 0;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) throw TarvoError(err::kCannotCreate, path);
    // A file this statement creates (not one it adds to) is its owner's alone:
    // keys typed are as private as what they spell.
    if ((!append || !existed) && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        throw TarvoError(err::kCannotCreate, path);
    }
    r.open_recording(fd);
}

void stop_recording(Session& session) {
    if (KeyRedirect* r = existing(session)) r->close_recording();
}

bool recording(Session& session) {
    KeyRedirect* r = existing(session);
    return r && r->recording();
}

void start_playback(Session& session, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(err::kCannotOpen, path);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<KeyCode> keys;
    try {
        keys = parse_key_script(text.str(), standard_key_script_syntax());
    } catch (const KeyScriptError& e) {
        throw TarvoError(err::kCannotOpen, path + ": " + e.what());
    }
    KeyRedirect& r = redirect(session);
    r.playback.assign(keys.begin(), keys.end());
}

void stop_playback(Session& session) {
    if (KeyRedirect* r = existing(session)) r->playback.clear();
}

}  // namespace tarvo::access
