/*
 * Delivers the next logical line of a procedure after the reader's own processing. It reads from
 * the current source, applies any loaded translation, handles #if sections, follows `/i,` includes
 * and `##` macro calls by pushing new sources onto a fixed stack, substitutes variables, and cuts
 * the line to capacity. Includes and macro bodies share that stack, so both count against
 * kIncludeSlots, and the end of a pushed source resumes the one beneath it. The section state in
 * sections_ and skip_from_ is shared by directives from every level of the stack and is reset only
 * by open().
 */
#include "language/reader/line_reader.h"

#include "host/messages/tarvo_error.h"
#include "language/reader/line_text.h"
#include "language/reader/reader_environment.h"
#include "language/reader/substitution.h"

namespace tarvo {

namespace {
// Compiled statement codes of the lines the reader itself acts on.
constexpr unsigned char kMacroGroup = 8, kMacroCall = 20, kMacroEnd = 21;
// Compiled preprocessor lines use group 20 and codes 64 to 69, in the order of kByCode in
// directive().
constexpr unsigned char kPreprocessGroup = 20, kIfdefCode = 64;
// Lines of a macro body being defined may be up to this long.
constexpr std::size_t kMacroLineCapacity = 65536;

std::string_view skip_blanks(std::string_view s) {
    std::size_t i = s.find_first_not_of(" \t");
    return i == std::string_view::npos ? std::string_view{} : s.substr(i);
}

std::string_view trim_right(std::string_view s) {
    std::size_t i = s.find_last_not_of(" \t");
    return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

// `s` starts with the lower-case word `word`, compared case-insensitively.
bool starts_with_word(std::string_view s, std::string_view word) {
    // Only s is folded to lower case, so word must already be lower-case; this is a prefix match,
    // and callers check where the word ends.
    if (s.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != word[i]) return false;
    }
    return true;
}

bool is_macro_name_char(char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$';
}

// Only a two-byte prefix carries a code; the line must hold at least those two bytes.
bool compiled_code(std::string_view line, std::size_t prefix, unsigned char group, unsigned char code) {
    return prefix == 2 && static_cast<unsigned char>(line[0]) == group && static_cast<unsigned char>(line[1]) == code;
}
}  // namespace

LineReader::LineReader(ReaderState& state, ReaderEnvironment& env) : state_(state), env_(env) {}
LineReader::~LineReader() = default;

// Drops every pushed source and all section state, so an unclosed section of a previous file
// cannot hide lines of the new one.
void LineReader::open(std::unique_ptr<SourceFile> source) {
    for (auto& slot : stack_) slot.reset();
    depth_ = 0;
    sections_ = 0;
    skip_from_ = 0;
    current_ = std::move(source);
}

std::unique_ptr<SourceFile> LineReader::release() {
    // The level's own file is at the bottom of the include stack when one is open.
    std::unique_ptr<SourceFile> own = depth_ > 0 ? std::move(stack_[0]) : std::move(current_);
    open(nullptr);
    return own;
}

void LineReader::push(std::unique_ptr<SourceFile> next) {
    // The check comes before the move, so on overflow current_ and the stack are unchanged.
    if (depth_ >= kIncludeSlots) throw TarvoError(318, next ? next->name() : std::string());
    stack_[depth_++] = std::move(current_);
    current_ = std::move(next);
}

bool LineReader::pop() {
    if (depth_ == 0) return false;
    current_ = std::move(stack_[--depth_]);
    return true;
}

// Returns the delivered line's length, or -1 once the bottom source is exhausted; the loop goes on
// while lines are taken by directives, skipped sections, includes or macro calls.
long LineReader::read_line(std::string& line, std::size_t capacity) {
    for (;;) {
        if (!current_) return -1;
        if (!current_->read_line(buffer_, capacity, env_)) {
            // The end of an included file or macro body resumes the source beneath it, after the
            // line that pushed it.
            if (pop()) continue;
            return -1;
        }
        const std::size_t prefix = current_->code_prefix();
        // Translation runs first, so directives, includes and macro calls are recognised on
        // translated text.
        if (state_.translation.loaded()) buffer_ = state_.translation.apply(buffer_, prefix);

        if (current_->options().preprocess) {
            std::string_view argument;
            Directive d = directive(buffer_, prefix, argument);
            if (d != Directive::none) {
                apply_directive(d, std::string(argument));
                continue;  // directive lines are never delivered
            }
            // Ordinary lines of a skipped branch are dropped only after the directive check, so
            // nested directives inside the branch are still counted.
            if (skip_from_ != 0) continue;
        }

        std::string name;
        if (state_.settings.includes && include_line(buffer_, prefix, name)) {
            // Checked before the file is opened, so a too-deep include fails even when its file
            // couldn't be opened.
            if (depth_ >= kIncludeSlots) throw TarvoError(318, name);
            SourceOptions options = current_->options();
            // A compiled file's include is read as plain text in the internal charset, and only
            // the preprocess option is kept.
            if (options.compiled) options = SourceOptions{false, options.preprocess, TextCharset::internal};
            auto path = env_.resolve_path(name);
            auto file = path ? SourceFile::open(*path, options) : nullptr;
            if (file) {
                push(std::move(file));
                continue;
            }
            // A file that cannot be opened leaves the line as it is.
        }

        // A consumed call has already pushed the body; a failed binding leaves buffer_ empty, and
        // that empty line is delivered.
        if (state_.settings.macro_calls && macro_call(buffer_, prefix)) continue;

        if (state_.settings.substitution) buffer_ = substitute(buffer_, prefix, capacity);
        // Substitution can lengthen the line, so the cut to capacity comes after it.
        line_text::cut(buffer_, capacity, prefix);
        line = buffer_;
        return static_cast<long>(line.size());
    }
}

LineReader::Directive LineReader::directive(std::string_view line, std::size_t prefix,
                                            std::string_view& argument) const {
    // In a compiled file, group 20 with code 64 is ifdef, 65 ifndef, and so on up to 69 for ifnot.
    if (current_ && current_->options().compiled) {
        if (prefix != 2 || static_cast<unsigned char>(line[0]) != kPreprocessGroup) return Directive::none;
        int code = static_cast<unsigned char>(line[1]) - kIfdefCode;
        static constexpr Directive kByCode[] = {Directive::ifdef, Directive::ifndef, Directive::else_,
                                                Directive::endif, Directive::if_,    Directive::ifnot};
        if (code < 0 || code > 5) return Directive::none;
        argument = skip_blanks(line.substr(2));
        return kByCode[code];
    }
    if (line.empty() || line[0] != '#') return Directive::none;
    // The word must end the line or be followed by a blank or tab, so `#ifdefX` is no directive.
    auto word_ends = [&](std::size_t n) { return line.size() == n || line[n] == ' ' || line[n] == '\t'; };
    auto paren_follows = [&](std::size_t n) {
        std::string_view rest = skip_blanks(line.substr(n));
        if (rest.empty() || rest[0] != '(') return false;
        argument = rest;
        return true;
    };
    if (starts_with_word(line, "#ifdef") && word_ends(6)) {
        argument = skip_blanks(line.substr(6));
        return Directive::ifdef;
    }
    if (starts_with_word(line, "#ifndef") && word_ends(7)) {
        argument = skip_blanks(line.substr(7));
        return Directive::ifndef;
    }
    // #ifnot is tried before #if because `#if` is its prefix; both need a `(` next, and the
    // argument keeps it.
    if (starts_with_word(line, "#ifnot") && paren_follows(6)) return Directive::ifnot;
    if (starts_with_word(line, "#if") && paren_follows(3)) return Directive::if_;
    if (starts_with_word(line, "#else") && word_ends(5)) return Directive::else_;
    if (starts_with_word(line, "#endif") && word_ends(6)) return Directive::endif;
    return Directive::none;
}

void LineReader::apply_directive(Directive d, std::string_view argument) {
    switch (d) {
    case Directive::ifdef:
    case Directive::ifndef:
    case Directive::if_:
    case Directive::ifnot: {
        ++sections_;
        // Openings inside a skipped branch still raise sections_ so that their #endif can be
        // matched, but their conditions are not evaluated.
        if (skip_from_ != 0) return;  // inside a skipped branch: only counted
        bool holds;
        if (d == Directive::ifdef || d == Directive::ifndef) {
            std::string_view name = argument.substr(0, argument.find_first_of(" \t;"));
            // Only the first word is tested, up to a blank, tab or `;`.
            holds = state_.symbols.contains(name) == (d == Directive::ifdef);
        } else {
            // The condition is evaluated on the substituted line.
            SubstitutionSettings s{state_.settings.double_substitution, kDefaultCapacity};
            holds = env_.condition(substitute_line(argument, 0, s, env_)) == (d == Directive::if_);
        }
        // skip_from_ is the depth at which skipping began, and 0 means nothing is skipped; a false
        // #ifdef at depth 2 sets it to 2, and only the #else or #endif at depth 2 clears it.
        if (!holds) skip_from_ = sections_;
        return;
    }
    case Directive::else_:
        if (sections_ == 0) return;  // a stray #else is dropped
        // Flips only the innermost section: skipping that began here stops, and a taken branch
        // starts skipping, while an outer skip stays as it is.
        if (skip_from_ == sections_) skip_from_ = 0;
        else if (skip_from_ == 0) skip_from_ = sections_;
        return;
    case Directive::endif:
        if (sections_ == 0) return;
        // Closing the section that began the skip ends it before the depth drops.
        if (skip_from_ == sections_) skip_from_ = 0;
        --sections_;
        return;
    case Directive::none:
        return;
    }
}

// Feeds one line without a code prefix through directive handling, and returns false when it is
// not a directive.
bool LineReader::apply_section_line(std::string_view line) {
    std::string_view argument;
    Directive d = directive(line, 0, argument);
    if (d == Directive::none) return false;
    apply_directive(d, std::string(argument));
    return true;
}

bool LineReader::include_line(std::string_view line, std::size_t prefix, std::string& name) const {
    std::string_view text = line;
    // In a compiled file the empty statement's code may precede the line.
    if (current_->options().compiled && compiled_code(line, prefix, 0, 0)) text = line.substr(2);
    text = skip_blanks(text);
    // Accepts `/i,` or `/I,` after leading blanks; the name is the rest without outer blanks, and
    // an empty name means no include.
    if (text.size() < 3 || text[0] != '/' || (text[1] != 'i' && text[1] != 'I') || text[2] != ',') return false;
    name = std::string(trim_right(skip_blanks(text.substr(3))));
    return !name.empty();
}

// A `##` line: binds the arguments and switches to the macro's body. Returns
// true when the line was consumed; a failed binding leaves an empty line to
// deliver (false).
bool LineReader::macro_call(std::string& line, std::size_t prefix) {
    std::string_view text;
    if (current_->options().compiled) {
        if (!compiled_code(line, prefix, kMacroGroup, kMacroCall)) return false;
        text = skip_blanks(std::string_view(line).substr(2));
    } else {
        text = skip_blanks(line);
        if (text.size() < 2 || text[0] != '#' || text[1] != '#') return false;
        text.remove_prefix(2);
    }
    if (call_macro(text)) return true;
    line.clear();
    return false;
}

bool LineReader::call_macro(std::string_view text) {
    text = skip_blanks(text);
    std::size_t n = 0;
    while (n < text.size() && n < MacroStore::kNameLength && is_macro_name_char(text[n])) ++n;
    std::string name(text.substr(0, n));
    // An empty name or an unknown macro is error 446, and a full stack is error 318.
    const MacroStore::Macro* macro = n > 0 ? state_.macros.find(name) : nullptr;
    if (!macro) throw TarvoError(446, name);
    if (depth_ >= kIncludeSlots) throw TarvoError(318, name);

    // One separator character, then the arguments up to a comment.
    bool has_separator = n < text.size();
    // The character right after the name separates the arguments, so `##m;a;b` splits at `;`; with
    // nothing after the name every parameter gets an empty piece.
    char separator = has_separator ? text[n] : ' ';
    std::string_view args = has_separator ? text.substr(n + 1) : std::string_view{};
    // Arguments stop at the first `<*`, and trailing blanks are removed before splitting.
    if (std::size_t comment = args.find("<*"); comment != std::string_view::npos) args = args.substr(0, comment);
    args = trim_right(args);

    // The parameters are bound directly, piece by piece, so that no quote in an
    // argument can change how the pieces are taken.
    std::string_view params = macro->parameters;
    params = params.substr(0, params.find(';'));
    std::size_t pos = 0;
    bool bound = true;
    while (bound) {
        std::size_t start = params.find_first_not_of(" ,\t", pos);
        if (start == std::string_view::npos) break;
        std::size_t end = params.find_first_of(" ,\t", start);
        // Each parameter takes the next piece in turn; parameters left without a piece get empty
        // strings, and extra pieces are ignored.
        std::string_view param = params.substr(start, end == std::string_view::npos ? end : end - start);
        pos = end == std::string_view::npos ? params.size() : end;
        std::size_t cut = args.find(separator);
        std::string_view piece = args.substr(0, cut);
        args = cut == std::string_view::npos ? std::string_view{} : args.substr(cut + 1);
        bound = env_.assign_string(param, piece);
    }
    // A failed assignment stops the binding, and parameters already assigned keep their values.
    if (!bound) return false;
    SourceOptions options{macro->compiled, current_->options().preprocess, TextCharset::internal};
    // The body becomes a new source named `##` plus the macro name, so its lines get the same
    // processing and its end returns to the calling source.
    push(SourceFile::from_bytes(macro->body, options, "##" + macro->name));
    return true;
}

void LineReader::define_macro(std::string_view rest) {
    rest = skip_blanks(rest);
    // A `#` after the keyword clears every stored macro instead of defining one.
    if (!rest.empty() && rest[0] == '#') {
        state_.macros.clear();
        return;
    }
    std::size_t n = 0;
    while (n < rest.size() && is_macro_name_char(rest[n])) ++n;
    // The error shows up to 16 characters of the text.
    if (n == 0) throw TarvoError(213, std::string(rest.substr(0, 16)));
    std::string name(rest.substr(0, n));
    std::string_view params = trim_right(skip_blanks(rest.substr(n)));

    // The body is stored as written: no substitution, sections or includes.
    std::vector<std::string> lines;
    bool compiled = current_ && current_->options().compiled;
    std::string body_line;
    // Body lines come raw from the current source; the end line is consumed but not stored, and
    // the end of the source also ends the body.
    while (current_ && current_->read_line(body_line, kMacroLineCapacity, env_)) {
        std::size_t prefix = current_->code_prefix();
        bool end = compiled ? compiled_code(body_line, prefix, kMacroGroup, kMacroEnd)
                            : starts_with_word(skip_blanks(body_line), ".end_macro");
        if (end) break;
        lines.push_back(body_line);
    }
    state_.macros.add(name, params, lines, compiled);
}

// The reader passes a line's code prefix as from.
std::string LineReader::substitute(std::string_view line, std::size_t from, std::size_t capacity) const {
    SubstitutionSettings s{state_.settings.double_substitution, capacity};
    return substitute_line(line, from, s, env_);
}

}  // namespace tarvo
