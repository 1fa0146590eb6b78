// Built-in functions whose work belongs to the subsystems this module
// reaches: message boxes (msg), the global hot key (hkey), typed input
// (numk, txtk, logk and the calculator line kalk), the screen's attributes
// and repainting (brv, refr), text-file handles (nrd), trace (dbg), keys
// handed back to input (zvst), arrays (move), HTML texts (htm, html), the
// working-day calendar (kale), code pages (frpa, topa), the procedure search
// path (slib), long file names (lnm), and a store shared by the session's
// RuntimeThreads (smem). `vst` and `nak` wait for the record editor and the
// document formatter; `eett` belongs to the receipts statements (net/eet).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "host/messages/message_line.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/function_owners.h"
#include "language/interpreter/interpreter.h"
#include "language/reader/reader_state.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/statements/text_files.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::register_function;

constexpr int kErrBadArgument = 405;  // an argument a function cannot take
constexpr int kErrHandle = 111;       // a text-file handle outside 0-24

std::int64_t integer(const std::vector<Value>& a, std::size_t i) {
    if (i >= a.size()) return 0;
    return a[i].is_text() ? std::atoll(a[i].text.c_str()) : a[i].number.integer_part();
}

std::string text(const std::vector<Value>& a, std::size_t i) {
    if (i >= a.size()) return {};
    return a[i].is_text() ? a[i].text : a[i].number.to_string();
}

std::string trimmed_copy(std::string_view s) { return std::string(trimmed(s)); }

constexpr KeyCode kEnter = 13, kEscape = 27, kBackspace = 8;

// Text typed into a field of `width` cells at a screen cell (row, column from
// 1): the field shows what is typed, Backspace takes back, Enter ends, Esc
// gives nothing. Without a screen, or a place outside it, the question goes to
// the console line with `prompt`.
std::optional<std::string> typed_text(Interpreter& in, std::int64_t row, std::int64_t column, std::int64_t width,
                                      std::string_view prompt, std::string_view what) {
    TextScreen* screen = in.session().screen;
    HostPort* host = in.session().host;
    if (!screen || !host || row < 1 || column < 1 || width < 1 || row > screen->rows() || column > screen->columns())
        return in.ask(prompt);
    width = std::min<std::int64_t>(width, screen->columns() - column + 1);
    std::string text;
    auto draw = [&] {
        std::string shown = text;
        shown.resize(std::size_t(width), ' ');
        screen->put_text(int(row - 1) * screen->cell_height10(), int(column - 1) * screen->cell_width10(),
                         screen->attribute(), shown);
        screen->set_cursor(int(row - 1), int(column - 1 + std::min<std::int64_t>(std::int64_t(text.size()), width - 1)));
    };
    draw();
    for (;;) {
        in.keys_read();
        KeyCode key = host->wait_key(what, false);
        if (key == kEnter) return text;
        if (key == kEscape) return std::nullopt;
        if (key == kBackspace) {
            if (!text.empty()) text.pop_back();
        } else if (key >= 32 && key <= 255 && key != 127 && std::int64_t(text.size()) < width) {
            text.push_back(char(key));
        }
        draw();
    }
}

// A number typed, asked again until it is one; empty (or Esc) gives 0.
Value typed_number(Interpreter& in, const std::vector<Value>& a, std::string_view prompt, std::size_t width) {
    for (;;) {
        auto typed = typed_text(in, integer(a, 0), integer(a, 1), std::int64_t(width), prompt, "numk()");
        if (!typed) return Value::of_integer(0);
        std::string answer = trimmed_copy(*typed);
        if (width > 0 && answer.size() > width) answer.resize(width);
        if (answer.empty()) return Value::of_integer(0);
        bool plain = std::all_of(answer.begin(), answer.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ',';
        });
        if (!plain) continue;
        std::replace(answer.begin(), answer.end(), ',', '.');
        try {
            Value v = in.evaluate(answer);
            if (!v.is_text()) return v;
        } catch (const std::exception&) {
        }
    }
}

std::string html_escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string html_unescaped(std::string_view s) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [name, c] : entities)
            if (s.substr(i, name.size()) == name) {
                out += c, i += name.size(), replaced = true;
                break;
            }
        if (!replaced) out += s[i++];
    }
    return out;
}

// The store smem() keeps for every RuntimeThread of the program.
struct SharedStore {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, std::string>> areas;
};
SharedStore& shared_store() {
    static SharedStore store;
    return store;
}

}  // namespace

void register_owned_functions() {
    // msg(caption, text, icon, buttons, default): a message box; its answer (1 OK ... 7 No).
    register_function("msg", [](Interpreter& in, const std::vector<Value>& a) {
        int answer = message_box(in.session(), to_utf8(text(a, 0)), to_utf8(text(a, 1)), int(integer(a, 2)),
                                 int(integer(a, 3)), std::max<int>(1, int(integer(a, 4))));
        return Value::of_integer(answer);
    });
    // hkey(key): the global hot key; 1 registered, 0 refused or no window.
    register_function("hkey", [](Interpreter& in, const std::vector<Value>& a) {
        std::int64_t key = integer(a, 0);
        if (key < 1 || key > 511) throw TarvoError(kErrBadArgument, "hkey(" + std::to_string(key) + ")");
        bool ok = in.session().host && in.session().host->register_hot_key(int(key));
        return Value::of_integer(ok ? 1 : 0);
    });
    // numk(row, column, width): a number typed (at most width characters).
    register_function("numk", [](Interpreter& in, const std::vector<Value>& a) {
        std::int64_t width = integer(a, 2);
        return typed_number(in, a, from_utf8("Číslo: "), std::size_t(width > 0 ? width : 20));
    });
    // kalk(row, column, start): the calculator line: digits, + - * / and parentheses; empty keeps start.
    register_function("kalk", [](Interpreter& in, const std::vector<Value>& a) {
        for (;;) {
            auto typed = typed_text(in, integer(a, 0), integer(a, 1), 30, from_utf8("Kalkulačka [") + text(a, 2) + "]: ",
                                    "kalk()");
            std::string answer = typed ? trimmed_copy(*typed) : std::string();
            if (answer.empty()) return a.size() > 2 ? a[2] : Value::of_integer(0);
            bool arithmetic = std::all_of(answer.begin(), answer.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) || (c != 0 && std::strchr("+-*/()., ", c));
            });
            if (!arithmetic) continue;
            std::replace(answer.begin(), answer.end(), ',', '.');
            try {
                Value v = in.evaluate(answer);
                if (!v.is_text()) return v;
            } catch (const std::exception&) {
            }
        }
    });
    // txtk(row, column, width): a text typed into $vstpol (cut to width); its length.
    register_function("txtk", [](Interpreter& in, const std::vector<Value>& a) {
        std::int64_t width = integer(a, 2);
        std::string answer = typed_text(in, integer(a, 0), integer(a, 1), width > 0 ? width : 80, from_utf8("Text: "),
                                        "txtk()").value_or("");
        if (width > 0 && answer.size() > std::size_t(width)) answer.resize(std::size_t(width));
        in.variables().set_system_text("$vstpol", answer);
        return Value::of_integer(std::int64_t(answer.size()));
    });
    // logk(row, column, default): a yes/no answer, 1 for a or y, 0 for n; empty gives default.
    register_function("logk", [](Interpreter& in, const std::vector<Value>& a) {
        for (;;) {
            auto typed = typed_text(in, integer(a, 0), integer(a, 1), 1, "? [a/n]: ", "logk()");
            std::string answer = typed ? trimmed_copy(*typed) : std::string();
            if (answer.empty()) return Value::of_integer(integer(a, 2) ? 1 : 0);
            char c = char(std::tolower(static_cast<unsigned char>(answer[0])));
            if (c == 'a' || c == 'y') return Value::of_integer(1);
            if (c == 'n') return Value::of_integer(0);
        }
    });
    // brv(n): the attribute word (colours and font) of attribute n (1-94).
    register_function("brv", [](Interpreter& in, const std::vector<Value>& a) {
        std::int64_t n = integer(a, 0);
        if (n < 1 || n > AttributeTable::kSize) throw TarvoError(kErrBadArgument, "brv(" + std::to_string(n) + ")");
        const TextScreen* screen = in.session().screen;
        return Value::of_integer(screen ? screen->attribute_table().get(int(n)) : kDefaultAttribute);
    });
    // refr(x): the whole screen shown again; 0.
    register_function("refr", [](Interpreter& in, const std::vector<Value>&) {
        if (TextScreen* screen = in.session().screen; screen && in.session().host)
            in.session().host->present({0, 0, screen->width(), screen->height()});
        return Value::of_integer(0);
    });
    // nrd(handle): lines read so far from a text-file handle (0 when it is not open).
    register_function("nrd", [](Interpreter& in, const std::vector<Value>& a) {
        std::int64_t n = integer(a, 0);
        if (n < 0 || n >= kTextHandles) throw TarvoError(kErrHandle, "nrd(" + std::to_string(n) + ")");
        const TextHandle& h = in.session().part<TextFiles>().handles[std::size_t(n)];
        return Value::of_integer(h.file && !h.writing ? std::int64_t(h.line) : 0);
    });
    // dbg(on): trace switched on (non-zero) or off; the state before.
    register_function("dbg", [](Interpreter& in, const std::vector<Value>& a) {
        bool before = in.settings().trace;
        bool on = integer(a, 0) != 0;
        in.settings().trace = on;
        in.reader_state().settings.trace = on;
        if (on) in.settings().enabled.insert("trace");
        else in.settings().enabled.erase("trace");
        return Value::of_integer(before ? 1 : 0);
    });
    // zvst(key): the key handed back to input, read next; 1 when queued.
    register_function("zvst", [](Interpreter& in, const std::vector<Value>& a) {
        KeyCode key = KeyCode(integer(a, 0));
        if (key < 1 || key > 9999) throw TarvoError(kErrBadArgument, "zvst(" + std::to_string(key) + ")");
        bool queued = in.session().host && in.session().host->type_keys(&key, 1);
        return Value::of_integer(queued ? 1 : 0);
    });
    // move(name, n): the elements of an array moved n places towards its end
    // (towards its start for negative n), emptied places filled; the array's length.
    register_function("move", [](Interpreter& in, const std::vector<Value>& a) {
        vars::Variable* v = in.variables().find_variable(text(a, 0));
        if (!v || !(v->kind == vars::Kind::number_array || v->kind == vars::Kind::string_array ||
                    v->kind == vars::Kind::flag_array))
            throw TarvoError(kErrBadArgument, "move(" + text(a, 0) + ")");
        std::int64_t n = integer(a, 1);
        auto shift = [n](auto& elements, auto blank) {
            std::int64_t size = std::int64_t(elements.size());
            std::int64_t k = std::clamp<std::int64_t>(n, -size, size);
            if (k > 0) {
                std::rotate(elements.rbegin(), elements.rbegin() + k, elements.rend());
                std::fill(elements.begin(), elements.begin() + k, blank);
            } else if (k < 0) {
                std::rotate(elements.begin(), elements.begin() - k, elements.end());
                std::fill(elements.end() + k, elements.end(), blank);
            }
            return size;
        };
        std::int64_t size = v->kind == vars::Kind::number_array
                                ? shift(v->numbers, Number())
                                : shift(v->texts, std::string(v->kind == vars::Kind::flag_array ? "n" : ""));
        return Value::of_integer(size);
    });
    // htm(text): the text with & < > " written as HTML entities; html(text, 0) the same,
    // html(text, 1) the entities read back.
    register_function("htm", [](Interpreter&, const std::vector<Value>& a) { return Value::of_text(html_escaped(text(a, 0))); });
    register_function("html", [](Interpreter&, const std::vector<Value>& a) {
        return Value::of_text(integer(a, 1) == 1 ? html_unescaped(text(a, 0)) : html_escaped(text(a, 0)));
    });
    // kale(day, month, year, n): the day code n working days after that date (holidays of the session's calendar).
    register_function("kale", [](Interpreter& in, const std::vector<Value>& a) {
        std::string call = "pr(dmr(" + std::to_string(integer(a, 0)) + "," + std::to_string(integer(a, 1)) + "," +
                           std::to_string(integer(a, 2)) + ")," + std::to_string(integer(a, 3)) + ")";
        Value v = in.evaluate(call);
        v.kind = ValueKind::day;
        return v;
    });
    // frpa(text, page): the code of text's first character, read in page 0-7, in the internal page.
    register_function("frpa", [](Interpreter&, const std::vector<Value>& a) {
        std::string s = text(a, 0);
        std::int64_t page = integer(a, 1);
        if (page < 0 || page >= kCodePageCount) throw TarvoError(kErrBadArgument, "frpa page " + std::to_string(page));
        if (s.empty()) return Value::of_integer(0);
        return Value::of_integer(convert_char(static_cast<unsigned char>(s[0]), int(page), internal_page()));
    });
    // topa(code, page): the one-character text of an internal character written in page 0-7.
    register_function("topa", [](Interpreter&, const std::vector<Value>& a) {
        std::int64_t code = integer(a, 0), page = integer(a, 1);
        if (code < 0 || code > 255 || page < 0 || page >= kCodePageCount)
            throw TarvoError(kErrBadArgument, "topa(" + std::to_string(code) + "," + std::to_string(page) + ")");
        return Value::of_text(std::string(1, char(convert_char(int(code), internal_page(), int(page)))));
    });
    // slib(n): the n-th directory (from 1) of the procedure search path; empty past its end.
    register_function("slib", [](Interpreter& in, const std::vector<Value>& a) {
        std::int64_t n = integer(a, 0);
        std::string path = in.procedure_search_path;
        std::size_t start = 0;
        for (std::int64_t i = 1; start < path.size(); ++i) {
            std::size_t end = path.find(';', start);
            if (end == std::string::npos) end = path.size();
            if (i == n) return Value::of_text(path.substr(start, end - start));
            start = end + 1;
        }
        return Value::of_text("");
    });
    // lnm(name): the file's full name (drive, directories, the name as the disk spells it).
    register_function("lnm", [](Interpreter&, const std::vector<Value>& a) {
        auto& mapper = files::path_mapper();
        std::string linux = mapper.to_linux(text(a, 0));
        return Value::of_text(linux.empty() ? mapper.absolute(text(a, 0)) : mapper.to_dos(linux));
    });
    // smem(area, key, mode, value, default): a text kept for every RuntimeThread of the program:
    // mode 1 stores value, 2 removes the key, 0 reads it (default when missing); the text it held.
    register_function("smem", [](Interpreter&, const std::vector<Value>& a) {
        SharedStore& store = shared_store();
        std::lock_guard lock(store.mutex);
        auto& area = store.areas[text(a, 0)];
        std::string key = text(a, 1);
        auto it = area.find(key);
        std::string held = it == area.end() ? text(a, 4) : it->second;
        switch (integer(a, 2)) {
            case 0: break;
            case 1: area[key] = text(a, 3); break;
            case 2: area.erase(key); break;
            default: throw TarvoError(kErrBadArgument, "smem mode " + std::to_string(integer(a, 2)));
        }
        return Value::of_text(held);
    });
}

}  // namespace tarvo::statements
