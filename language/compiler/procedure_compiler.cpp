/*
 * Compiles a procedure source line by line into jump-resolved compiled lines plus a label table.
 * mode_ decides whether a line is parsed as a statement or stored as a line of an open block. Each
 * line becomes an OutLine ending with kLineEnd, and each label becomes a PendingLabel holding the
 * index of the line it marks. After the last line, finish_source reports an unclosed comment or
 * block. link then resolves goto, gosub and call to labels, fixes every line's offset and writes
 * the offsets into the resolved jumps before build_file joins the table and the text. out_size_
 * plus label_size_ are checked against capacity_, and compilation stops when they run short.
 */
#include "language/compiler/procedure_compiler.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/codepages/code_page.h"
#include "language/compiler/compiled_procedure.h"
#include "language/compiler/internal_text.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::compiled {
namespace {

namespace voc = vocabulary;

// The capacity is always 2*size+kMinBuffer; a 30000-byte source gives 160000.
constexpr std::size_t kMinBuffer = 100000;
constexpr std::size_t kBufferReserve = 500;

unsigned char ub(char c) { return static_cast<unsigned char>(c); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Bytes of the character unit at i: escape groups and binary values are one unit.
std::size_t unit(std::string_view s, std::size_t i) {
    // 0x02 followed by 0xFD starts a 4-byte group, and 0x01 starts a 3-byte value. A group cut off
    // by the end counts only its remaining bytes: for "ab\x01" at i=2 the unit is min(3,1) = 1.
    std::size_t n = 1;
    if (ub(s[i]) == 0x02 && i + 1 < s.size() && ub(s[i + 1]) == 0xFD) n = 4;
    else if (ub(s[i]) == 0x01) n = 3;
    return std::min(n, s.size() - i);
}

std::string_view skip_blanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    return s.substr(i);
}

// Trailing blanks off, never cutting into an escape group or binary value.
std::string_view trim_trailing(std::string_view s) {
    std::size_t keep = 0;
    // keep moves only past non-blank or multi-byte units, so a blank byte inside a group is never
    // cut. "x  " keeps 1 byte and becomes "x".
    for (std::size_t i = 0; i < s.size(); i += unit(s, i))
        if (!is_blank(s[i]) || unit(s, i) > 1) keep = i + unit(s, i);
    return s.substr(0, keep);
}

// Text that can stand in a compiled line: no bare 0x7F, no group cut short.
bool storable(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = ub(s[i]);
        // emit_bytes ends every line with kLineEnd, so a bare one in the text would end the line
        // early. Inside a group it is skipped over and allowed.
        if (b == kLineEnd) return false;
        std::size_t n = 1;
        if (b == 0x01) n = 3;
        else if (b == 0x02 && i + 1 < s.size() && ub(s[i + 1]) == 0xFD) n = 4;
        // A group that runs past the end of the text is refused.
        if (i + n > s.size()) return false;
        i += n;
    }
    return true;
}

// word must be given in lower case, and text is lowered for the comparison. A blank, ';' or ','
// must follow: "DATA,x" starts "data", "database" does not.
bool starts_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(ub(text[i])) != ub(word[i])) return false;
    if (text.size() == word.size()) return true;
    char c = text[word.size()];
    return is_blank(c) || c == ';' || c == ',';
}

// Label names: letters (of the internal page too), digits, '$' and '_' (the
// characters a jump names its label with).
bool is_label_char(unsigned char c) {
    // ASCII uses isalnum; the upper half uses the code page's class bits.
    if (c < 0x80) return std::isalnum(c) || c == '$' || c == '_';
    return (class_bits(c) & kClassLetter) != 0;
}

unsigned char label_lower(unsigned char c) {
    if (c < 0x80) return static_cast<unsigned char>(std::tolower(c));
    return static_cast<unsigned char>(char_class(c, kToLower));
}

// Statements whose trailing blanks are part of what they write.
bool keeps_trailing_blanks(int group, int code) {
    // Only these group and code pairs keep their trailing blanks; statement() trims the arguments
    // of every other statement.
    if (group == voc::kSettings)
        return code == 33 || code == 35 || code == 36 || code == 39 || code == 41 || code == 42 || code == 57 ||
               code == 58;
    return (group == voc::kControl && code == 14) || (group == voc::kLineMarkers && code == 4) ||
           (group == voc::kGraphics && code == 4);
}

constexpr int kGotoCode = 15, kGosubCode = 14, kCallCode = 45, kEndCallCode = 47, kEnableCode = 9,
              kDisableCode = 10, kCloseCode = 5, kEdtCode = 62, kMnuCode = 48, kPdmencCode = 39,
              kIfCode = 16, kIfnotCode = 46;
constexpr int kBtbCode = 37, kBplCode = 47, kPdmenwCode = 40, kWinmenuCode = 59;  // group 3
constexpr int kBigmenCode = 5;  // group 2: `.bigmen(` items up to `$`
constexpr int kVstbeginCode = 21;                                                 // group 13
constexpr int kMacroCode = 19, kMacroCallCode = 20, kEndMacroCode = 21;           // group 8

// A resolved jump replaces bytes in link with its jump byte, three offset bytes, rest and the
// terminator. Unresolved jumps keep bytes as written.
struct OutLine {
    std::string bytes;        // as written when not resolved, with its terminator
    unsigned char jump = 0;   // 28, 29, 30 for a jump that may be resolved
    std::string target;       // its label name
    std::string rest;         // text after the name
    int scope = -1;           // subroutine that holds the line, -1 outside
    int resolved = -1;        // index of the target label
};

// link turns line_index into an offset through the line start table.
struct PendingLabel {
    Label label;
    std::size_t line_index;   // the labelled line (may be one past the last line)
    int scope;                // subroutine of a label inside one, else -1
};

// open_block enters each mode other than normal, and that block's closing line returns to normal.
enum class Mode { normal, data, text_block, plain_block, macro, answers, menu };

class Compiler {
public:
    Compiler(LineSource& source, const MessageSink& show) : source_(source), show_(show) {
        capacity_ = std::max(kMinBuffer, 2 * source.size() + kMinBuffer);
    }

    CompileResult run() {
        std::string src;
        while (!result_.stopped && source_.next(src)) process(src, source_.line_number());
        if (!result_.stopped) finish_source();
        if (result_.ok()) link();
        // No bytes are returned unless the result is ok.
        if (!result_.ok()) result_.bytes.clear();
        return std::move(result_);
    }

private:
    // --- messages -----------------------------------------------------------------
    void say(std::string_view utf8, std::string_view tail = {}) {
        // show_ may be empty. Only the UTF-8 message is converted; tail is passed as it stands.
        if (show_) show_(internal_text(utf8) + std::string(tail));
    }
    void error(std::string_view utf8, std::string_view tail = {}) {
        ++result_.errors;
        say(utf8, tail);
    }
    void error_line(const std::string& src, long n) {
        error("Chyba " + std::to_string(n) + ". řádek:", src);
    }
    void stop(std::string_view utf8) {
        say(utf8);
        result_.stopped = true;
    }

    // --- output -------------------------------------------------------------------
    void emit_bytes(std::string bytes) {
        // out_size_ counts the terminator too.
        bytes.push_back(static_cast<char>(kLineEnd));
        out_size_ += bytes.size();
        OutLine l;
        l.bytes = std::move(bytes);
        l.scope = scope_;
        lines_.push_back(std::move(l));
        // std::min keeps the subtraction from wrapping below zero. With capacity 100000 and 99600
        // bytes used, only 400 are left and compilation stops.
        if (capacity_ - std::min(capacity_, out_size_ + label_size_) < kBufferReserve)
            stop("Malo RAM pameti pro preklad!");
    }
    void emit_blank() { emit_bytes({}); }
    // A line: its kind bytes and its text; text that cannot be stored is an error.
    bool emit(std::string_view prefix, std::string_view text, const std::string& src, long n) {
        // A blank line stands in place of the refused text, so the failing line still takes an
        // output line.
        if (!storable(text)) {
            error_line(src, n);
            emit_blank();
            return false;
        }
        std::string bytes(prefix);
        bytes.append(text);
        emit_bytes(std::move(bytes));
        return true;
    }
    static std::string code(int group, int c) {
        return std::string{static_cast<char>(group), static_cast<char>(c)};
    }

    void add_label(Label label, std::size_t line_index, int scope) {
        // Each table entry costs its name plus 8 bytes, and this is counted against the same
        // capacity as the lines.
        std::size_t size = label.name.size() + 8;
        if (label_size_ + size + out_size_ > capacity_) {
            stop("Nemam pamet pro globalni navesti");
            return;
        }
        label_size_ += size;
        labels_.push_back({std::move(label), line_index, scope});
    }

    bool label_exists(std::string_view name, int scope, bool entry) const {
        for (const PendingLabel& l : labels_) {
            // Nameless subroutine ends never match. entry searches subroutine names over the whole
            // source; otherwise only plain labels of the same scope match, so a plain label may
            // share a name with a subroutine.
            if (l.label.kind == kLabelSubroutineEnd || l.label.name != name) continue;
            bool is_entry = l.label.kind == kLabelSubroutine;
            if (entry ? is_entry : (!is_entry && l.scope == scope)) return true;
        }
        return false;
    }

    // --- one source line -----------------------------------------------------------
    void process(const std::string& src, long n) {
        switch (mode_) {
        case Mode::data: return data_line(src, n);
        case Mode::text_block: return text_block_line(src, n, ".etb");
        case Mode::plain_block: return text_block_line(src, n, ".epl");
        case Mode::macro: return macro_line(src, n);
        case Mode::answers: return answer_line(src, n);
        case Mode::menu: return menu_line(src, n);
        case Mode::normal: break;
        }
        // Comments are stripped before the label check. A `<*` comment may span lines through
        // in_comment_.
        std::string text = strip_comments(src, n);
        std::string_view t = skip_blanks(text);
        if (t.empty()) return emit_blank();
        if (label_line(t, src, n)) return;
        statement(t, src, n);
    }

    std::string strip_comments(std::string_view src, long n) {
        std::string out;
        for (std::size_t i = 0; i < src.size();) {
            if (in_comment_) {
                // Inside a comment the scan steps by units, so bytes of a group are never read as
                // `*>`.
                if (src[i] == '*' && i + 1 < src.size() && src[i + 1] == '>') {
                    in_comment_ = false;
                    i += 2;
                } else {
                    i += unit(src, i);
                }
                continue;
            }
            // `\<*` is kept as text and does not open a comment.
            if (src[i] == '<' && i + 1 < src.size() && src[i + 1] == '*' && (i == 0 || src[i - 1] != '\\')) {
                in_comment_ = true;
                comment_line_ = n;
                i += 2;
                continue;
            }
            std::size_t u = unit(src, i);
            out.append(src.substr(i, u));
            i += u;
        }
        return out;
    }

    // `.name:` and `.name:(parameters`; true when the line was a label line.
    bool label_line(std::string_view t, const std::string& src, long n) {
        if (t[0] != '.') return false;
        std::size_t i = 1;
        std::string name;
        while (i < t.size() && is_label_char(ub(t[i]))) name.push_back(static_cast<char>(label_lower(ub(t[i++]))));
        // A line that is not a label is compiled as a statement; ".goto x" has no ':' after its
        // name.
        if (name.empty() || i >= t.size() || t[i] != ':') return false;
        std::string_view rest = t.substr(i + 1);
        if (name.size() > 255) {  // the label table keeps a name's length in one byte
            error_line(src, n);
            emit_blank();
            return true;
        }

        if (!rest.empty() && rest[0] == '(') {
            // Subroutines cannot nest. The refused line still takes a blank output line.
            if (scope_ >= 0) {
                error("Tělo subroutiny uvnitř subroutiny na " + std::to_string(n) + ". řádku");
                emit_blank();
                return true;
            }
            // A duplicate is reported, but the label is still added.
            if (label_exists(name, -1, true))
                error("Na řádku " + std::to_string(n) + " je nejednoznačné navéští: ", src);
            Label l;
            l.name = name;
            l.kind = kLabelSubroutine;
            l.line = line16(n);
            add_label(std::move(l), lines_.size(), -1);
            // Each subroutine gets the next number, and lines emitted until `.end_call` carry it
            // as their scope.
            scope_ = subroutines_++;
            emit(code(kSubroutineStart, kSubroutineStartCode), trim_trailing(rest), src, n);
            return true;
        }

        std::string_view statement_text = skip_blanks(rest);
        bool alone = statement_text.empty();
        if (label_exists(name, scope_, false))
            error("Na řádku " + std::to_string(n) + " je nejednoznačné navéští: ", src);
        Label l;
        l.name = name;
        l.kind = static_cast<std::uint8_t>((alone ? kLabelAlone : 0) | (scope_ >= 0 ? kLabelInSubroutine : 0));
        l.line = line16(alone ? n + 1 : n);
        add_label(std::move(l), alone ? lines_.size() + 1 : lines_.size(), scope_);
        if (alone) emit_blank();
        else statement(statement_text, src, n);
        return true;
    }

    // Line numbers above 65535 are stored as 65535.
    static std::uint16_t line16(long n) { return static_cast<std::uint16_t>(std::clamp<long>(n, 0, 0xFFFF)); }

    // One statement line. Inside a macro body a line is compiled the same way
    // but opens no block and resolves no jump, and an unknown `.` word is kept
    // as text: the macro's parameters may complete it when the body runs.
    void statement(std::string_view t, const std::string& src, long n, bool in_macro = false) {
        voc::Match m = voc::lookup(t);
        if (!m) {
            if (t[0] == '.' && !in_macro) {
                error_line(src, n);
                return emit_blank();
            }
            std::string_view trimmed = trim_trailing(t);
            // A lone "%" ends operations. A drive-like "C:" becomes group 0 with code 2, its
            // letter's place from 'a'.
            if (trimmed == "%") return emit_bytes(code(0, kOperationEndCode));
            if (trimmed.size() == 2 && trimmed[1] == ':' && std::isalpha(ub(trimmed[0])) && ub(trimmed[0]) < 0x80)
                return emit_bytes(code(0, std::tolower(ub(trimmed[0])) - 'a'));
            // Any other text is stored under group 0, code 0.
            emit(code(0, 0), t, src, n);
            return;
        }
        const int g = m.group, c = m.code;
        std::string_view args = skip_blanks(t.substr(m.end));
        // A macro call keeps its leading blanks; for other statements the trailing blanks go
        // unless keeps_trailing_blanks says otherwise.
        if (g == voc::kTextStatements && c == kMacroCallCode) args = t.substr(m.end);  // separator rule
        else if (!keeps_trailing_blanks(g, c)) args = trim_trailing(args);
        if (in_macro) {
            emit(code(g, c), args, src, n);
            return;
        }

        if (g == voc::kControl && c == kEndCallCode) {
            // Outside a subroutine the error is counted, and the line is still emitted below like
            // any other statement.
            if (scope_ < 0) {
                error(".end_call bez začátku subroutiny na " + std::to_string(n) + ". řádku");
            } else {
                Label l;
                l.kind = kLabelSubroutineEnd;
                l.line = line16(n);
                // The end entry has no name and scope -1; it marks the line of `.end_call` as the
                // subroutine's end.
                add_label(std::move(l), lines_.size(), -1);
                emit(code(g, c), args, src, n);
                scope_ = -1;
                return;
            }
        }
        // Opening lines of the blocks stored as written.
        if ((g == voc::kControl && c == kEnableCode && starts_word(args, "data")) ||
            (g == voc::kControl && c == kEdtCode)) {
            // The mark is followed by the opening statement, so that it never
            // stands alone like the mark that ends the block.
            if (emit(std::string(1, static_cast<char>(kDataBlock)), trim_trailing(t), src, n))
                open_block(Mode::data, n);
            return;
        }
        if (!emit(code(g, c), args, src, n)) return;
        // This follows a successful emit, so lines_.back() is the jump's own line.
        if (g == voc::kControl && (c == kGotoCode || c == kGosubCode || c == kCallCode)) note_jump(c, args);

        if (g == voc::kWindows && c == kBtbCode) open_block(Mode::text_block, n);
        else if (g == voc::kWindows && c == kBplCode) open_block(Mode::plain_block, n);
        else if (g == voc::kTextStatements && c == kMacroCode && !(args.size() && args[0] == '#'))
            open_block(Mode::macro, n);
        else if (g == voc::kOperations || (g == voc::kControl && c == kMnuCode) ||
                 (g == voc::kRelationAccess && c == kVstbeginCode))
            open_block(Mode::answers, n);
        else if ((g == voc::kControl && c == kPdmencCode) || (g == voc::kWindows && c == kPdmenwCode) ||
                 (g == voc::kWindows && c == kWinmenuCode) || (g == voc::kFacilities && c == kBigmenCode))
            open_block(Mode::menu, n);
    }

    void open_block(Mode mode, long n) {
        mode_ = mode;
        block_line_ = n;
        warned_ = false;
    }

    void note_jump(int c, std::string_view args) {
        std::size_t i = 0;
        std::string name;
        while (i < args.size() && is_label_char(ub(args[i]))) name.push_back(static_cast<char>(label_lower(ub(args[i++]))));
        if (name.empty()) return;
        std::string_view rest = args.substr(i);
        // A call is resolved only when '(' follows the name. A goto or gosub takes any rest: "sub1
        // x" gives target "sub1" and rest " x".
        if (c == kCallCode && (rest.empty() || rest[0] != '(')) return;
        OutLine& l = lines_.back();
        l.jump = c == kGotoCode ? kResolvedGoto : c == kGosubCode ? kResolvedGosub : kResolvedCall;
        l.target = std::move(name);
        l.rest = std::string(rest);
    }

    // --- blocks stored as written ----------------------------------------------------
    void data_line(const std::string& src, long n) {
        std::string_view t = skip_blanks(src);
        voc::Match m = voc::lookup(t);
        bool disable = m.group == voc::kControl && m.code == kDisableCode;
        std::string_view words = disable ? trim_trailing(skip_blanks(t.substr(m.end))) : std::string_view{};
        if (disable && starts_word(words, "data")) {
            mode_ = Mode::normal;
            emit_bytes(std::string(1, static_cast<char>(kDataBlock)));
            // For ".disable data, x" the words run past "data", so after the mark the whole line
            // is also compiled as a statement.
            if (words.size() > 4) statement(t, src, n);  // more words than `data`
            return;
        }
        if (starts_word(t, ".ddt")) {
            mode_ = Mode::normal;
            return emit_bytes(std::string(1, static_cast<char>(kDataBlock)));
        }
        if (m.group == voc::kControl && m.code == kCloseCode) {
            mode_ = Mode::normal;
            emit_bytes(std::string(1, static_cast<char>(kDataBlock)));
            // The closing line is processed again in normal mode after the mark.
            return process(src, n);
        }
        // A line made of the mark byte alone would read as the end of the block, so it is refused.
        if (src.size() == 1 && ub(src[0]) == kDataBlock) return error_line(src, n);  // would end the block
        emit({}, src, src, n);
    }

    void text_block_line(const std::string& src, long n, std::string_view end_word) {
        std::string_view t = skip_blanks(src);
        if (starts_word(t, end_word)) {
            mode_ = Mode::normal;
            // The closing line is stored under code 0 with its text trimmed.
            emit(code(0, 0), trim_trailing(t), src, n);
            return;
        }
        if (src.empty()) return emit_blank();
        emit(code(0, 0), src, src, n);
    }

    void macro_line(const std::string& src, long n) {
        std::string text = strip_comments(src, n);
        std::string_view t = skip_blanks(text);
        if (t.empty()) return emit_blank();
        voc::Match m = voc::lookup(t);
        if (m.group == voc::kTextStatements && m.code == kEndMacroCode) {
            mode_ = Mode::normal;
            emit(code(m.group, m.code), trim_trailing(skip_blanks(t.substr(m.end))), src, n);
            return;
        }
        // Body lines open no block and resolve no jump.
        statement(t, src, n, true);
    }

    void answer_line(const std::string& src, long n) {
        std::string_view t = skip_blanks(src);
        if (!t.empty() && t[0] == '%') {
            mode_ = Mode::normal;
            return emit_bytes(code(0, kOperationEndCode));
        }
        // The warning is shown at most once per block and is not counted as an error.
        if (!warned_ && looks_like_statement(t)) {
            warned_ = true;
            say("Pozor! Volání %xxx na " + std::to_string(block_line_) + ". řádku asi nekončí % pred " +
                    std::to_string(n) + ". řádkem",
                src);
        }
        if (src.empty()) return emit_blank();
        emit(code(0, 0), src, src, n);
    }

    static bool looks_like_statement(std::string_view t) {
        voc::Match m = voc::lookup(t);
        // For ".if(a(b)) .goto x" the balanced parentheses are skipped and ".goto x" decides.
        if (m.group == voc::kControl && (m.code == kIfCode || m.code == kIfnotCode)) {
            // The statement that the condition guards decides.
            std::string_view rest = skip_blanks(t.substr(m.end));
            if (rest.empty() || rest[0] != '(') return false;
            int depth = 0;
            std::size_t i = 0;
            for (; i < rest.size(); ++i) {
                if (rest[i] == '(') ++depth;
                else if (rest[i] == ')' && --depth == 0) break;
            }
            // Unbalanced parentheses never count as a statement.
            if (i >= rest.size()) return false;
            return looks_like_statement(skip_blanks(rest.substr(i + 1)));
        }
        switch (m.group) {
        case voc::kSettings:
        case voc::kFacilities:
        case voc::kWindows:
        case voc::kRelationAccess:
            return true;
        case voc::kControl:
            // Control codes 55 to 58 and macro calls do not count as statements.
            return m.code != 55 && m.code != 56 && m.code != 57 && m.code != 58;
        case voc::kTextStatements:
            return m.code != kMacroCallCode;
        default:
            return false;
        }
    }

    void menu_line(const std::string& src, long n) {
        std::string_view t = skip_blanks(src);
        // The `$` line ends the menu and is still stored as a line of it.
        if (!t.empty() && t[0] == '$') mode_ = Mode::normal;
        if (src.empty()) return emit_blank();
        emit(code(0, 0), src, src, n);
    }

    void finish_source() {
        // An unclosed comment is reported with the line that opened it.
        if (in_comment_) error("Chyba " + std::to_string(comment_line_) + ". řádek: Nekončí komentář!");
        const std::string at = std::to_string(block_line_);
        switch (mode_) {
        case Mode::data: error("Chybí .disable data za " + at + ". řádkem"); break;
        case Mode::text_block: error("Chybí .etb za " + at + ". řádkem"); break;
        case Mode::plain_block: error("Chybí .epl za " + at + ". řádkem"); break;
        case Mode::macro: error("Chybí .end_macro za " + at + ". řádkem"); break;
        case Mode::answers: error("Chybí koncové % za posledním %xxx na " + at + ". řádku"); break;
        case Mode::menu: error("Chybí koncový $ za posledním pdmenc/pdmenw na " + at + ". řádku"); break;
        case Mode::normal: break;
        }
    }

    // --- the two resolving passes ----------------------------------------------------
    int find_target(const OutLine& line) const {
        // A call reaches a subroutine entry anywhere in the source.
        if (line.jump == kResolvedCall) {
            for (std::size_t i = 0; i < labels_.size(); ++i)
                if (labels_[i].label.kind == kLabelSubroutine && labels_[i].label.name == line.target)
                    return static_cast<int>(i);
            return -1;
        }
        // Inside the line's own subroutine first, then outside subroutines.
        for (int pass = 0; pass < 2; ++pass) {
            int scope = pass == 0 ? line.scope : -1;
            if (pass == 0 && scope < 0) continue;
            for (std::size_t i = 0; i < labels_.size(); ++i) {
                const PendingLabel& l = labels_[i];
                if (l.label.kind >= kLabelSubroutine || l.scope != scope) continue;
                if (l.label.name == line.target) return static_cast<int>(i);
            }
        }
        return -1;
    }

    void link() {
        for (OutLine& l : lines_) {
            if (!l.jump) continue;
            l.resolved = find_target(l);
            if (l.resolved < 0) continue;
            // Jumps are rewritten before the offsets are computed, because replacing the name by 3
            // bytes changes the line's size.
            l.bytes.assign(4, '\0');
            l.bytes[0] = static_cast<char>(l.jump);
            l.bytes += l.rest;
            l.bytes.push_back(static_cast<char>(kLineEnd));
        }
        std::vector<std::uint32_t> start(lines_.size() + 1);
        // Line offsets start after 4 bytes and the label table.
        const std::uint64_t base = 4 + label_size_;
        std::uint64_t pos = base;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // Clamping keeps the cast in range; the check after the loop catches a total past the
            // limit.
            start[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(pos, kMaxOffset));
            pos += lines_[i].bytes.size();
        }
        if (pos > kMaxOffset + 1ull) return stop("Malo RAM pameti pro preklad!");
        start[lines_.size()] = static_cast<std::uint32_t>(pos);

        std::vector<Label> table;
        table.reserve(labels_.size());
        for (PendingLabel& l : labels_) {
            // A label one past the last line gets start[lines_.size()], the end of the text.
            l.label.offset = start[std::min(l.line_index, lines_.size())];
            table.push_back(l.label);
        }
        std::string text;
        text.reserve(static_cast<std::size_t>(pos - base));
        for (OutLine& l : lines_) {
            if (l.resolved >= 0) {
                std::uint32_t to = table[static_cast<std::size_t>(l.resolved)].offset;
                // The offset is stored low byte first in 3 bytes: 0x012345 becomes 45 23 01.
                l.bytes[1] = static_cast<char>(to & 0xFF);
                l.bytes[2] = static_cast<char>((to >> 8) & 0xFF);
                l.bytes[3] = static_cast<char>((to >> 16) & 0xFF);
            }
            text += l.bytes;
        }
        result_.bytes = build_file(table, text);
    }

    LineSource& source_;
    const MessageSink& show_;
    CompileResult result_;
    std::size_t capacity_ = kMinBuffer;
    // out_size_ and label_size_ are the bytes of lines and label entries counted against
    // capacity_.
    std::size_t out_size_ = 0;
    std::size_t label_size_ = 0;
    std::vector<OutLine> lines_;
    std::vector<PendingLabel> labels_;
    Mode mode_ = Mode::normal;
    long block_line_ = 0;
    bool warned_ = false;
    bool in_comment_ = false;
    long comment_line_ = 0;
    // scope_ is the number of the subroutine being compiled, or -1 outside; subroutines_ hands out
    // the next number.
    int scope_ = -1;
    int subroutines_ = 0;
};

}  // namespace

CompileResult compile_procedure(LineSource& source, const MessageSink& show) {
    // A fresh Compiler serves each call, so its modes, labels and counters start empty.
    return Compiler(source, show).run();
}

}  // namespace tarvo::compiled
