// Text statements: .test, .parse, .dd/.ed, .esdouble/.dsdouble,
// .eitxt/.ditxt, .my_key, .size, .testpath.
#include "platform/codepages/code_page.h"
#include "host/messages/checked_number.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/reader/reader_state.h"
#include "language/statements/own_keys.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

#include <algorithm>
#include <cstdlib>

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

// Blanks and tabs go from both ends, and semicolons from the end as well, so " A ;" gives "A" and
// a statement's trailing ';' never reaches a name or a number.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == ';')) s.remove_suffix(1);
    return s;
}

// A quoted text at the start of `s` (quotes removed); `s` moves past it.
std::string quoted(std::string_view& s) {
    // After trimming, the text must open with a quote, else error 57. The next quote closes it, so
    // a quote cannot appear inside. From `"a,b" ","` this returns a,b and leaves ` ","` in s.
    s = trim(s);
    if (s.empty() || s[0] != '"') throw TarvoError(57, std::string(s));
    std::size_t close = s.find('"', 1);
    if (close == std::string_view::npos) throw TarvoError(57, std::string(s));
    std::string out(s.substr(1, close - 1));
    s.remove_prefix(close + 1);
    return out;
}

// NAME or NAME,N of the string statements.
constexpr std::int64_t kLongestPadded = 65535;
// The parsed argument of .left-, .right-, .left+ and .right+: the name of the string variable and
// the optional character count.
struct StringTarget {
    std::string name;
    long count = -1;  // -1: not given
};

// `longest` bounds the count: a padded text is at most kLongestPadded characters.
StringTarget string_target(std::string_view args, std::int64_t longest = kInt32High) {
    StringTarget t;
    args = trim(args);
    std::size_t comma = args.find(',');
    t.name.assign(trim(args.substr(0, comma)));
    // The count after the comma is bounded to 0..longest. The empty-name check, error 16, runs
    // only after the count has been read.
    if (comma != std::string_view::npos) t.count = static_cast<long>(whole_number(args.substr(comma + 1), 0, longest, 16));
    if (t.name.empty()) throw TarvoError(16, std::string(args));
    return t;
}

// An unknown name is error 0 with the name appended, and a variable that is not a string is error
// 90. has_value is set here because every caller edits the text in place through the returned
// reference.
std::string& string_variable(Interpreter& in, const std::string& name) {
    vars::Variable* v = in.variables().find_variable(name);
    if (!v) throw TarvoError(0, from_utf8("Nedefinovaná proměnná! ") + name);
    if (v->kind != vars::Kind::string) throw TarvoError(90, name);
    v->has_value = true;
    return v->text;
}

// Greedy word wrap as printed text is laid out: lines break at blanks; a
// word longer than the width is cut. Width 0 or less: no wrapping.
std::vector<std::string> laid_out_lines(const std::string& text, long width) {
    std::vector<std::string> lines;
    if (width <= 0) {
        lines.push_back(text);
        return lines;
    }
    std::string line;
    bool started = false;
    auto w = static_cast<std::size_t>(width);
    // Words are split at single blanks, and runs of blanks give empty words that are skipped, so
    // extra blanks never widen a line. With width 4, "ab cde f" gives ab, cde and f, because 2+1+3
    // > 4 and 3+1+1 > 4.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // at may pass the end of the text by one, and that simply ends the loop.
        at = end + 1;
        if (word.empty()) continue;
        if (started && line.size() + 1 + word.size() <= w) {
            line += ' ' + word;
            continue;
        }
        if (started) lines.push_back(line);
        // A word wider than the line is cut into full-width pieces, and its remainder starts the
        // next line. With width 4, "abcdefghij" gives abcd and efgh, and ij is carried on.
        while (word.size() > w) {
            lines.push_back(word.substr(0, w));
            word.erase(0, w);
        }
        line = word;
        started = true;
    }
    // This also runs for empty or all-blank text, so the result always holds at least one line; in
    // that case the line is empty.
    if (started || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

void register_text_statements() {
    using vocabulary::kTextStatements;
    // .left- NAME[,N]: leading blanks (or N characters) off; .right- likewise at the end.
    interp::register_executor(kTextStatements, 5, [](Interpreter& in, const Statement& st) {
        StringTarget t = string_target(st.args);
        std::string& s = string_variable(in, t.name);
        // Only blanks count here, not tabs. For an all-blank text find_first_not_of gives npos,
        // and min turns that into erasing everything.
        if (t.count < 0) s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
        else s.erase(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(t.count)));
    });
    interp::register_executor(kTextStatements, 7, [](Interpreter& in, const Statement& st) {
        StringTarget t = string_target(st.args);
        std::string& s = string_variable(in, t.name);
        if (t.count < 0) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
        } else {
            // A count beyond the length empties the text instead of wrapping the unsigned
            // subtraction.
            s.resize(s.size() - std::min<std::size_t>(s.size(), static_cast<std::size_t>(t.count)));
        }
    });
    // .left+ NAME,N: blanks in front up to N characters; .right+ NAME,N: blanks after.
    interp::register_executor(kTextStatements, 6, [](Interpreter& in, const Statement& st) {
        StringTarget t = string_target(st.args, kLongestPadded);
        std::string& s = string_variable(in, t.name);
        // A missing count (-1) or a count of 0 leaves the text alone, and a text already N long is
        // never cut. "ab",5 gives three blanks followed by ab.
        if (t.count > 0 && s.size() < static_cast<std::size_t>(t.count)) s.insert(0, static_cast<std::size_t>(t.count) - s.size(), ' ');
    });
    interp::register_executor(kTextStatements, 8, [](Interpreter& in, const Statement& st) {
        StringTarget t = string_target(st.args, kLongestPadded);
        std::string& s = string_variable(in, t.name);
        if (t.count > 0 && s.size() < static_cast<std::size_t>(t.count)) s.append(static_cast<std::size_t>(t.count) - s.size(), ' ');
    });
    // .testa NAME: $alphan y when the text is letters and digits only, $number y when it is a number.
    interp::register_executor(kTextStatements, 13, [](Interpreter& in, const Statement& st) {
        // A name that is unknown or holds a number yields empty text, which makes both flags n.
        auto value = in.variables().value(trim(st.args));
        std::string s = value && value->is_text() ? value->text : std::string();
        bool alnum = !s.empty(), number = !s.empty();
        bool point = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            bool digit = c >= '0' && c <= '9';
            // Bytes from 0x80 up count as letters, so the accented letters of an 8-bit code page
            // pass.
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
            if (!digit && !letter) alnum = false;
            if (digit) continue;
            // One decimal mark, '.' or ',', is allowed, and a leading '-' only when more follows.
            // So "-1,5" is a number, "12a" is letters and digits but not a number, and "-" alone
            // is neither.
            if ((c == '.' || c == ',') && !point) {
                point = true;
                continue;
            }
            if (c == '-' && i == 0 && s.size() > 1) continue;
            number = false;
        }
        in.variables().set_system_flag("$alphan", alnum);
        in.variables().set_system_flag("$number", number);
    });
    // $symtyp reports the kind: 1 flag, 2 number, 3 string, 4 any other variable kind, 0 when
    // nothing is known. Without a variable of that name, a value that value() still yields is
    // typed 2 or 3 by itself. Flags report as text in $alphan.
    interp::register_executor(kTextStatements, 1, [](Interpreter& in, const Statement& st) {  // .test
        std::string name(trim(st.args));
        auto& v = in.variables();
        std::optional<Value> value = v.value(name);
        const vars::Variable* var = name.empty() ? nullptr : v.find_variable(name);
        int kind = 0;
        std::int64_t length = 0, decimals = 0;
        bool numeric = false, text = false;
        if (var) {
            switch (var->kind) {
            case vars::Kind::number: kind = 2; numeric = true; break;
            case vars::Kind::flag: kind = 1; text = true; break;
            case vars::Kind::string: kind = 3; text = true; break;
            default: kind = 4; break;
            }
        } else if (value) {
            numeric = !value->is_text();
            text = value->is_text();
            kind = numeric ? 2 : 3;
        }
        // $strlen is the length of the text, or for a number the length of its printed form.
        // $filerr then carries the number's decimals, and it stays 0 for text.
        if (value) {
            if (value->is_text()) length = static_cast<std::int64_t>(value->text.size());
            else {
                length = static_cast<std::int64_t>(value->number.to_string().size());
                decimals = value->number.decimals();
            }
        }
        v.set_system_number("$strlen", length);
        v.set_system_number("$filerr", decimals);
        v.set_system_flag("$number", numeric);
        v.set_system_flag("$alphan", text);
        v.set_system_number("$symtyp", kind);
    });
    // Reads the raw rest of the line instead of st.args. It expects a quoted text, then a quoted
    // separator of exactly one character (else error 57), then the names of the variables that
    // receive the pieces.
    interp::register_executor(kTextStatements, 2, [](Interpreter& in, const Statement&) {  // .parse
        std::string_view rest = in.take_rest_of_line();
        std::string text = quoted(rest);
        std::string separator = quoted(rest);
        if (separator.size() != 1) throw TarvoError(57, separator);
        std::vector<std::string> pieces;
        std::size_t start = 0;
        // Splits at every separator and keeps empty pieces: "a;b;;c" gives a, b, an empty piece
        // and c.
        for (;;) {
            std::size_t at = text.find(separator[0], start);
            pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        std::size_t k = 0;
        for (std::string_view names = trim(rest); !names.empty();) {
            std::size_t comma = names.find(',');
            std::string name(trim(names.substr(0, comma)));
            // Names beyond the pieces get empty text. An empty name in the list still uses up its
            // piece, so ",X" puts the second piece into X.
            if (!name.empty()) in.variables().set_text(name, k < pieces.size() ? pieces[k] : std::string());
            ++k;
            if (comma == std::string_view::npos) break;
            names.remove_prefix(comma + 1);
        }
    });
    // Codes 3 and 4 turn screen updates off and on. Codes 11/12 and 16/17 switch the reader's
    // double substitution and its includes on and off.
    interp::register_executor(kTextStatements, 3, [](Interpreter& in, const Statement&) { in.settings().screen_updates = false; });
    interp::register_executor(kTextStatements, 4, [](Interpreter& in, const Statement&) { in.settings().screen_updates = true; });
    interp::register_executor(kTextStatements, 11, [](Interpreter& in, const Statement&) {
        in.reader_state().settings.double_substitution = true;
    });
    interp::register_executor(kTextStatements, 12, [](Interpreter& in, const Statement&) {
        in.reader_state().settings.double_substitution = false;
    });
    interp::register_executor(kTextStatements, 16, [](Interpreter& in, const Statement&) {
        in.reader_state().settings.includes = true;
    });
    interp::register_executor(kTextStatements, 17, [](Interpreter& in, const Statement&) {
        in.reader_state().settings.includes = false;
    });
    interp::register_executor(kTextStatements, 15, [](Interpreter& in, const Statement& st) {  // .my_key
        auto& keys = in.session().part<OwnKeys>().codes;
        // Each .my_key replaces the whole list, and "#" leaves the list empty.
        keys.clear();
        std::string_view list = trim(st.args);
        if (list == "#") return;
        // At most 29 codes are kept and the items after that are ignored. Empty items between
        // commas are skipped.
        while (!list.empty() && keys.size() < 29) {
            std::size_t comma = list.find(',');
            std::string item(trim(list.substr(0, comma)));
            if (!item.empty()) keys.push_back(static_cast<int>(leading_number(item, kInt32Low, kInt32High, 16)));
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    });
    interp::register_executor(kTextStatements, 18, [](Interpreter& in, const Statement& st) {  // .size
        // .size TEXT[,WIDTH]: TEXT quoted or a variable; $strlen = lines, $filerr = widest line.
        std::string_view args = trim(st.args);
        std::string text;
        if (!args.empty() && args[0] == '"') {
            text = quoted(args);
        } else {
            std::size_t comma = args.find(',');
            std::string name(trim(args.substr(0, comma)));
            std::optional<Value> value = in.variables().value(name);
            // An empty name, or a name with no value, is error 16.
            if (name.empty() || !value) throw TarvoError(16, std::string(args));
            text = value->is_text() ? value->text : value->number.to_string();
            // args is left at the comma, or left empty, so only the optional width part remains.
            args.remove_prefix(comma == std::string_view::npos ? args.size() : comma);
        }
        args = trim(args);
        long width = 0;
        if (!args.empty()) {
            if (args[0] != ',') throw TarvoError(16, std::string(args));
            std::string given(trim(args.substr(1)));
            std::optional<Value> value = in.variables().value(given);
            // A width that names a numeric variable takes that variable's value; anything else is
            // read as a whole number from 0 up. For example, "ab cde f",4 gives $strlen 3 and
            // $filerr 3, while width 0 gives one line as wide as the text.
            width = static_cast<long>(value && !value->is_text() ? leading_number(value->number.to_string(), 0, kInt32High, 16)
                                                                 : whole_number(given, 0, kInt32High, 16));
        }
        auto lines = laid_out_lines(text, width);
        std::size_t widest = 0;
        for (const auto& l : lines) widest = std::max(widest, l.size());
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(lines.size()));
        in.variables().set_system_number("$filerr", static_cast<std::int64_t>(widest));
    });
    interp::register_executor(kTextStatements, 14, [](Interpreter& in, const Statement& st) {  // .testpath
        std::string_view args = trim(st.args);
        std::size_t comma = args.find(',');
        // The form is KIND,NAME, and a missing comma is error 16.
        if (comma == std::string_view::npos) throw TarvoError(16, std::string(args));
        // After lower_name the kind is compared with tmp (the current directory), prg (the running
        // procedure's name) and ini (a fixed text). Any other kind is error 16.
        std::string kind = vars::lower_name(trim(args.substr(0, comma)));
        std::string name(trim(args.substr(comma + 1)));
        std::string value;
        if (kind == "tmp") value = files::path_mapper().current_directory();
        else if (kind == "prg") value = in.procedure_name();
        else if (kind == "ini") value = "init5w";
        else throw TarvoError(16, kind);
        in.variables().set_text(name, value);
    });
    // Macros: `.macro NAME params` stores the body up to `.end_macro`; `##NAME`
    // run as a statement (macro calls not switched on) calls it all the same.
    interp::register_executor(kTextStatements, 19, [](Interpreter& in, const Statement& st) {  // .macro
        in.define_macro(st.args);
    });
    // Reached as a statement, it does nothing.
    interp::register_executor(kTextStatements, 21, [](Interpreter&, const Statement&) {});  // .end_macro
    interp::register_executor(kTextStatements, 20, [](Interpreter& in, const Statement&) {  // ##
        // The macro name and its arguments go to call_macro as the raw rest of the line.
        in.call_macro(in.take_rest_of_line());
    });
}

}  // namespace tarvo::statements
