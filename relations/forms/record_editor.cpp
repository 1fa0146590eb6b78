/*
 * Runs a full-screen editor over one relation, shown through a form. Editor keeps a work image and
 * a before image of the current record in the relation variable and loops on keys to edit fields,
 * move, write, delete or filter records. Moves go through find, which skips records that fail the
 * local condition, and move_to, which first asks leave_record whether a changed record may be
 * left. write_record checks the form, global and local conditions before store rewrites an
 * existing record under a record lock, but only while it still equals the before image.
 * run_record_editor opens a window over the screen for the run and closes it afterwards.
 */
#include "relations/forms/record_editor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "host/input/edit_field.h"
#include "host/menus/pick_lists.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/port/key_mode_scope.h"
#include "host/runtime/active_tool_scope.h"
#include "host/runtime/session.h"
#include "host/runtime/text_edit_request.h"
#include "host/screen/text_screen.h"
#include "language/expr/expr_error.h"
#include "language/expr/selection.h"
#include "language/format/format_context.h"
#include "language/format/typed_input.h"
#include "language/interpreter/interpreter.h"
#include "platform/codepages/code_page.h"
#include "relations/access/relation_variables.h"
#include "relations/access/session_variables.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"
#include "relations/files/relation_file.h"
#include "relations/forms/condition_text.h"
#include "relations/forms/field_input.h"
#include "relations/sharing/lock_table.h"

namespace tarvo::forms {
namespace {

// Keys (PC keyboard codes).
constexpr int kEnter = 13, kEsc = 27, kTab = 9, kBackspace = 8;
// Function and cursor keys arrive as values above 255, so they never collide with the typed
// characters the condition builder accepts (32 to 255, except 127).
constexpr int kF1 = 315, kF2 = 316, kF3 = 317, kF4 = 318, kF5 = 319, kF8 = 322, kF10 = 324;
constexpr int kUp = 328, kDown = 336, kPgUp = 329, kPgDn = 337, kInsert = 338, kShiftTab = 271;
constexpr int kCtrlPgUp = 388, kCtrlPgDn = 374, kShiftPgUp = 431, kShiftPgDn = 432;
constexpr int kMouseLeft = 423;  // a press; the place is the host's last mouse event
// Shift+PgUp and Shift+PgDn pass kPage - 1 as find's skip, so they land on the tenth matching
// record, or on the last match found when fewer remain.
constexpr int kPage = 10;  // records of one page forward or back

// Listed by help in this order, each entry being its text and then its keys; editor_actions hands
// the same table out with its count.
const EditorAction kActions[] = {
    {"Na první větu", "Ctrl+PgUp"},   {"O stránku vzad", "Shift+PgUp"},
    {"O větu vzad", "PgUp"},          {"O větu vpřed", "PgDn"},
    {"O stránku vpřed", "Shift+PgDn"}, {"Na poslední větu", "Ctrl+PgDn"},
    {"Zapsat", "F2"},                 {"Přidat novou větu", "F3"},
    {"Zrušit větu", "F8"},            {"Podmínka", "F4"},
    {"Zrušit opravy ve větě", "F5"},  {"Na další položku", "Šipka dolů, Tab"},
    {"Konec", "Esc, F10"},            {"Na předchozí položku", "Šipka nahoru, Shift+Tab"},
    {"Na zápis", "Enter"},
};

// The action bar, piece by piece: a click on a piece is its key (0: a gap).
const struct ActionPiece {
    const char* text;  // UTF-8
    // A gap's key of 0 falls through run's switch, so a click on a gap does nothing.
    int key;
} kActionBar[] = {
    {" ", 0},        {"PgUp", kPgUp}, {"/", 0},         {"PgDn", kPgDn},          {" ", 0},
    {"F2 Zapsat", kF2}, {" ", 0},     {"F3 Nová", kF3}, {" ", 0},                 {"F4 Podmínka", kF4},
    {" ", 0},        {"F5 Zpět", kF5}, {" ", 0},        {"F8 Zrušit", kF8},       {" ", 0},
    {"F1 Klávesy", kF1}, {" ", 0},    {"Esc Konec", kEsc},
};

// Every literal goes through from_utf8 before it reaches the screen, a message or a menu, so
// widths and comparisons use the converted text.
std::string cz(const char* utf8) { return from_utf8(utf8); }

// The key of the action bar's piece at a column (0 for none).
int action_at(int column) {
    // Widths are measured after conversion, the same way draw_actions builds the bar from column
    // 0. For example " " covers column 0, "PgUp" columns 1 to 4, "/" column 5 and "PgDn" columns 6
    // to 9, so column 3 gives kPgUp.
    int at = 0;
    for (const ActionPiece& p : kActionBar) {
        const int width = static_cast<int>(from_utf8(p.text).size());
        if (column >= at && column < at + width) return p.key;
        at += width;
    }
    // A column past the end of the bar hits no piece.
    return 0;
}

// Trailing spaces and NULs are dropped, but only leading spaces: "  ab \0" becomes "ab", while a
// leading NUL stays.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    std::size_t a = 0;
    while (a < s.size() && s[a] == ' ') ++a;
    return s.substr(a);
}

// The sign is dropped and the digits are padded to at least six, with longer numbers kept whole:
// -42 gives "000042" and 1234567 gives "1234567".
std::string six_digits(std::int64_t n) {
    std::string d = std::to_string(n < 0 ? -n : n);
    if (d.size() < 6) d.insert(0, 6 - d.size(), '0');
    return d;
}

// Browse is a record shown unchanged, Edit a record read from the file and then changed, New a
// record not yet in the file (n_ is 0).
enum class Mode { Browse, Edit, New };
// The answers of confirm; write_record treats No and Cancel alike.
enum class LineAnswer { Yes, YesAndEnd, No, Cancel };

// Holds references to the interpreter, session, variable, file and structure, which must outlive
// it. fields_ holds structure indexes, and current_ and top_ are positions in fields_.
class Editor {
public:
    Editor(interp::Interpreter& in, access::RelationVariable& v, const Form& form, const EditorOptions& options)
        : in_(in), session_(in.session()), v_(v), f_(v.file()), s_(f_.structure()), options_(options) {
        // The form's fields in form order, as indexes into s_.fields; every later lookup goes
        // through this list.
        fields_ = form_field_indexes(form, s_);
        // With no fields, current_ could not point anywhere, so the editor refuses to start.
        if (fields_.empty()) throw TarvoError(kErrorFormLoad, "no fields");
        // label_width_ starts at 4 and grows to the longest field name; values start four columns
        // further right.
        for (int i : fields_) label_width_ = std::max(label_width_, static_cast<int>(s_.fields[i].name.size()));
        // A blank global condition compiles to nullopt, meaning every record passes; a compile
        // error in any condition here escapes the constructor.
        global_ = compile(options.global_condition);
        if (!options.local_condition.empty()) set_local(options.local_condition);
        if (!form.write_condition.empty()) form_condition_ = compile(form.write_condition);
        // Each `?` line on its own, to name the one that refuses; a line that
        // is no condition alone (it continues another) leaves the whole text named.
        try {
            for (const std::string& line : form.write_condition_lines)
                if (auto c = compile(line)) form_condition_lines_.emplace_back(line, std::move(*c));
        } catch (...) {
            // Clearing keeps the list all or nothing, so refusing_condition names the whole text
            // rather than only the lines that compiled before the failure.
            form_condition_lines_.clear();
        }
        form_condition_text_ = form.write_condition;
    }

    EditorResult run();

private:
    // --- records ---------------------------------------------------------
    bool read_record(std::uint32_t n, std::vector<std::uint8_t>& into, bool fresh = true) {
        // Refreshing the header first lets the count include records appended elsewhere; find
        // refreshes once and then passes false for each record.
        if (fresh) f_.refresh_header();
        // Record 0, or any number past the count, reads nothing and leaves `into` as it was.
        if (n < 1 || n > f_.record_count()) return false;
        if (f_.read(n, into.data()) == rel::kPastEnd) return false;
        // compute runs over each record read, so every caller sees records as compute leaves them.
        v_.compute(into.data());
        return true;
    }
    bool is_deleted(const std::vector<std::uint8_t>& r) const {
        // A buffer shorter than two bytes never counts as deleted.
        return r.size() >= 2 && rel::record_deleted(f_.structure(), r.data());
    }
    bool same(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        if (a.size() != b.size()) return false;
        // The check word sits at byte 2 * check_word_index; with an index of 3, bytes 6 and 7 are
        // left out of the comparison.
        const std::size_t check = 2 * static_cast<std::size_t>(f_.header().check_word_index);
        // Without a checked structure, or with an index of 0 or one that runs past the record,
        // every byte is compared.
        if (!s_.checked() || check == 0 || check + 2 > a.size()) return a == b;
        return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(check), b.begin()) &&
               std::equal(a.begin() + static_cast<std::ptrdiff_t>(check + 2), a.end(),
                          b.begin() + static_cast<std::ptrdiff_t>(check + 2));
    }
    // The record lock of a write: one round of tries, then error 28, which
    // leaves the record in edit mode; an idle editor holds no lock at all.
    rel::SharingSettings write_lock() {
        rel::SharingSettings quick = access::session_variables(in_).sharing();
        // Copying the session's settings keeps the rest of them; only the number of rounds and the
        // reporter are overridden.
        quick.rounds = 1;
        quick.report = nullptr;
        return quick;
    }
    bool meets(const std::optional<expr::ConditionList>& c, const std::vector<std::uint8_t>& rec) {
        // No condition means every record passes.
        if (!c) return true;
        expr::SelectionContext ctx;
        ctx.relation = v_.fields.get();
        ctx.variables = &in_.variables();
        // A fresh context is prepared for each call, binding the relation's fields and the
        // interpreter's variables.
        ctx.prepare(*c);
        return expr::evaluate_selection(*c, rec.data(), ctx);
    }
    std::optional<expr::ConditionList> compile(const std::string& text, bool marks = false) {
        // Empty or all-space text gives no condition rather than an empty one, so draw_form and
        // write_record treat it as absent.
        if (text.find_first_not_of(' ') == std::string::npos) return std::nullopt;
        expr::LineCursor cursor{text};
        expr::SelectionOptions o;
        o.relation = v_.fields.get();
        o.variables = &in_.variables();
        // Value marks are asked for only by the condition builder's compiled text.
        o.value_marks = marks;
        return expr::compile_selection(cursor, o);
    }
    void set_local(const std::string& text) {
        local_ = compile(text);
        // The text is kept for the condition row even though only local_ takes part in filtering.
        local_text_ = text;
    }
    // Shows record n (both images); false when there is none.
    bool go_to(std::uint32_t n) {
        std::vector<std::uint8_t> r(f_.record_length());
        if (!read_record(n, r)) return false;
        // Both images start equal, so changed_ is false and a later store compares the file
        // against exactly what was read here.
        v_.record = r;
        v_.before = r;
        v_.position = n;
        v_.has_record = true;
        n_ = n;
        mode_ = Mode::Browse;
        changed_ = false;
        return true;
    }
    // The next record from `from` in direction `step` that meets the local
    // condition, `skip` of them passed over first; 0 when none.
    std::uint32_t find(std::int64_t from, int step, int skip = 0) {
        f_.refresh_header();
        std::vector<std::uint8_t> r(f_.record_length());
        std::uint32_t last = 0;
        // Unreadable and non-matching records are skipped. For example, find(5, -1, 2) with
        // matches at 5, 3 and 2 passes 5 (skip goes to 1) and 3 (skip goes to 0), then stops at 2.
        // With fewer matches than that, the last match found is returned.
        for (std::int64_t k = from; k >= 1 && k <= f_.record_count(); k += step) {
            if (!read_record(static_cast<std::uint32_t>(k), r, false) || !meets(local_, r)) continue;
            last = static_cast<std::uint32_t>(k);
            if (skip-- <= 0) break;
        }
        return last;
    }
    void start_new() {
        // Bytes are zeroed first, and then text fields are set through set_text, because zero
        // bytes need not be an empty text in their codec.
        std::fill(v_.record.begin(), v_.record.end(), 0);
        for (int i : fields_) {
            const rel::FieldDescriptor& d = s_.fields[i];
            if (rel::value_class(d) == rel::ValueClass::Text) rel::set_text(d, v_.record.data(), "");
        }
        v_.before = v_.record;
        // blank_ is sized over every structure field and indexed by structure index, not by
        // position in fields_.
        blank_.assign(s_.fields.size(), true);
        n_ = 0;
        mode_ = Mode::New;
        changed_ = false;
    }

    // --- screen ------------------------------------------------------------
    TextScreen* screen() { return session_.screen; }
    // Without a screen a 25 by 80 layout is assumed, so the layout arithmetic and help still have
    // sizes to work with.
    int rows() { return screen() ? screen()->rows() : 25; }
    int columns() { return screen() ? screen()->columns() : 80; }
    void put(int row, int column, int attribute, const std::string& text) {
        // Rows outside the screen are dropped and text is cut at the right edge; cell units are
        // scaled by the screen's cell sizes.
        if (TextScreen* s = screen(); s && row >= 0 && row < rows() && column < columns()) {
            std::string t = text.substr(0, static_cast<std::size_t>(std::max(columns() - column, 0)));
            s->put_text(row * s->cell_height10(), column * s->cell_width10(), attribute, t);
        }
    }
    void put_row(int row, int attribute, std::string text) {
        // Padding to the full width also erases whatever the row showed before.
        text.resize(static_cast<std::size_t>(columns()), ' ');
        put(row, 0, attribute, text);
    }
    int first_row() const { return 2; }
    // Rows 0 and 1 hold the title and the condition, and the last three rows hold the action bar,
    // the status line and one more. With 25 rows, fields take rows 2 to 20.
    int visible_fields() { return std::max(rows() - 6, 1); }
    int row_of(int field) { return first_row() + field - top_; }
    int value_column() const { return label_width_ + 4; }
    int width_of(const rel::FieldDescriptor& d) {
        int w = 0;
        switch (rel::value_class(d)) {
        case rel::ValueClass::Text: w = d.width(); break;
        case rel::ValueClass::Date: w = 10; break;
        case rel::ValueClass::Month: w = 7; break;
        case rel::ValueClass::DateTime: w = 21; break;
        case rel::ValueClass::Number: w = std::max<int>(std::abs(d.display), 20); break;
        default: w = 40; break;
        }
        // An enumeration's text width wins over its class width.
        if (d.kind() == rel::kEnum && d.text_width) w = d.text_width;
        // The width is clamped to fit: with 80 columns and a label width of 10 the value starts at
        // column 14, so at most 65 columns are used.
        return std::clamp(w, 1, std::max(columns() - value_column() - 1, 1));
    }
    bool is_memo(const rel::FieldDescriptor& d) const { return rel::value_class(d) == rel::ValueClass::Outside; }
    bool is_enumeration(const rel::FieldDescriptor& d) const { return d.kind() == rel::kEnum && !d.texts.empty(); }
    std::string shown_value(const rel::FieldDescriptor& d, const std::uint8_t* rec) {
        if (building_ && rec == v_.record.data()) return {};  // the builder's fields are empty
        // A new record's fields show empty until something is typed into them.
        if (rec == v_.record.data() && mode_ == Mode::New && !blank_.empty() && blank_[static_cast<std::size_t>(&d - s_.fields.data())])
            return {};
        if (is_memo(d)) {
            std::string m = f_.read_memo(d, rec);
            std::size_t cut = m.find_first_of("\r\n");
            // Only the memo's first line is shown, cut at the first CR or LF.
            return "<" + cz("memo") + "> " + m.substr(0, cut);
        }
        if (is_enumeration(d)) {
            auto n = rel::get_number(d, rec);
            // The stored number is 1-based: 2 shows texts[1]. A missing or out-of-range number
            // shows empty.
            if (n && *n >= 1 && *n <= static_cast<std::int64_t>(d.texts.size())) return d.texts[static_cast<std::size_t>(*n - 1)];
            return {};
        }
        std::string t = rel::format_field(s_, d, rec);
        return rel::value_class(d) == rel::ValueClass::Text || rel::value_class(d) == rel::ValueClass::VarText ? trimmed(t) : t;
    }
    void draw_form() {
        if (!screen()) return;
        // The form scrolls just enough to show the current field: with 19 visible rows, current_
        // 25 and top_ 0, top_ becomes 7.
        if (current_ < top_) top_ = current_;
        if (current_ >= top_ + visible_fields()) top_ = current_ - visible_fields() + 1;
        std::string title = " " + options_.title + "  " + cz("relace ") + f_.name() + " ";
        put_row(0, 0x1F, title);
        // The condition row is highlighted only while a local condition filters the records.
        put_row(1, local_ ? 0x1E : 0x07, local_ ? cz(" Podmínka: ") + local_text_ : std::string());
        for (int r = first_row(); r < first_row() + visible_fields(); ++r) put_row(r, 0x07, "");
        for (int i = top_; i < static_cast<int>(fields_.size()) && i < top_ + visible_fields(); ++i) {
            const rel::FieldDescriptor& d = s_.fields[fields_[i]];
            std::string label = d.name;
            label.resize(static_cast<std::size_t>(label_width_), ' ');
            put(row_of(i), 1, 0x07, label + " :");
            std::string value = shown_value(d, v_.record.data());
            value.resize(static_cast<std::size_t>(width_of(d)), ' ');
            put(row_of(i), value_column(), i == current_ ? 0x70 : 0x17, value);
        }
        draw_actions();
        draw_status();
    }
    void draw_actions() {
        std::string bar;
        for (const ActionPiece& p : kActionBar) bar += cz(p.text);
        put_row(rows() - 3, 0x30, bar);
    }
    int action_row() { return rows() - 3; }
    // A left click: on the action bar its action's key; on a field's row
    // that field becomes current (0: nothing more to do).
    int clicked() {
        if (!session_.host || !screen()) return 0;
        MouseEvent e = session_.host->last_mouse_event();
        // The mouse position is in the same tenth units as the cell sizes; the max guards against
        // a zero cell size.
        const int row = e.y10 / std::max(screen()->cell_height10(), 1), column = e.x10 / std::max(screen()->cell_width10(), 1);
        if (row == action_row()) return action_at(column);
        for (int i = top_; i < static_cast<int>(fields_.size()) && i < top_ + visible_fields(); ++i)
            if (row_of(i) == row) current_ = i;
        return 0;
    }
    void draw_status() {
        // "xxxxxxxxVstOpr000000ZapsatZrušitNeplatí": mode, number, validity.
        const char* mode = mode_ == Mode::New ? "Vst" : mode_ == Mode::Edit || changed_ ? "Opr" : "Pro";
        // A new record shows one past the record count, negated, but six_digits drops the sign, so
        // only the mode text marks it as new.
        std::int64_t number = mode_ == Mode::New ? -static_cast<std::int64_t>(f_.record_count() + 1) : n_;
        std::string line = std::string(" ") + mode + " " + six_digits(number) + " " +
                           (is_deleted(v_.record) ? cz("Neplatí") : cz("Platí  ")) + "  " +
                           (mode_ == Mode::Browse && !changed_ ? cz("Prohlížet nebo ESC konec") : cz("Opravovat nebo ESC konec"));
        if (local_) line += cz("  [podmínka]");
        put_row(rows() - 2, 0x70, line);
        // Every redraw publishes the number, so procedures see the record on screen.
        publish(number);
    }
    void publish(std::int64_t number) {
        vars::VariableStore& vars = in_.variables();
        vars.set_system_number("$veta", number);
        vars.set_system_number("$form", 1);
        vars.set_system_text("$vstpol", s_.fields[fields_[current_]].name);
        // $dp is set to 0 only when it has no value yet, so a value set elsewhere survives the
        // redraws.
        if (!vars.system_value("$dp")) vars.set_system_number("$dp", 0);
    }
    // With no host every wait returns Esc, so confirm cancels and run's loop can end.
    int key(const char* what) { return session_.host ? static_cast<int>(session_.host->wait_key(what, false)) : kEsc; }
    void message(const std::string& text) { show_message(session_, text); }
    // A confirmation on the message line: A or Enter yes, K yes and end, N no, Esc cancel.
    LineAnswer confirm(const std::string& question) {
        message(question + " " + cz("A,Enter(ano) K(ano a konec) N(ne)"));
        // Any other key is ignored, and the question stays until one of the five answers.
        for (;;) {
            int k = key("a confirmation");
            if (k == 'a' || k == 'A' || k == kEnter) { clear_message(session_); return LineAnswer::Yes; }
            if (k == 'k' || k == 'K') { clear_message(session_); return LineAnswer::YesAndEnd; }
            if (k == 'n' || k == 'N') { clear_message(session_); return LineAnswer::No; }
            if (k == kEsc) { clear_message(session_); return LineAnswer::Cancel; }
        }
    }
    int box(const char* caption, const std::string& text, int buttons, int default_button = 1) {
        // A single button passes 1 as the fourth argument, anything else passes 3; callers compare
        // the answer with 6 and 7.
        return message_box(session_, cz(caption), text, buttons == 1 ? 1 : 3, buttons, default_button);
    }
    void help() {
        if (!screen()) return;
        int count = 0;
        const EditorAction* a = editor_actions(count);
        int top = 2;
        put_row(top - 1, 0x1F, cz(" Klávesy editoru vět "));
        // The list stops above the action bar when the screen is too short, leaving the action bar
        // in place.
        for (int i = 0; i < count && top + i < rows() - 3; ++i) {
            std::string t = cz(a[i].text);
            t.resize(26, ' ');
            put_row(top + i, 0x1E, " " + t + cz(a[i].keys));
        }
        message(cz("Stiskni libovolnou klávesu"));
        key("any key");
        clear_message(session_);
    }

    // --- actions -------------------------------------------------------------
    bool write_record();
    bool store(bool keep_mine_on_conflict);
    bool leave_record(bool ending);
    void toggle_deleted();
    void condition_builder();
    bool edit_field_value(int& key_out);
    bool enter_special_field(const rel::FieldDescriptor& d);
    std::optional<std::string> convert(const rel::FieldDescriptor& d, const std::string& text);
    enum class Conflict { KeepMine, TakeTheirs, Cancel };
    Conflict ask_conflict(const std::vector<std::uint8_t>& theirs);
    void move_to(std::uint32_t n) {
        // find returns 0 when no record lies in that direction, so the move is skipped without
        // asking leave_record anything.
        if (n == 0) return;
        if (!leave_record(false)) return;
        go_to(n);
    }

    interp::Interpreter& in_;
    Session& session_;
    access::RelationVariable& v_;
    rel::RelationFile& f_;
    const rel::RelationStructure& s_;
    EditorOptions options_;
    std::vector<int> fields_;
    int label_width_ = 4;
    int current_ = 0, top_ = 0;
    // The record number shown; 0 while a new record is being typed.
    std::uint32_t n_ = 0;
    Mode mode_ = Mode::Browse;
    bool changed_ = false;
    // Set by run on Esc or F10, and by write_record on the K answer or when the user declines to
    // go on with corrections.
    bool end_ = false;
    std::vector<bool> blank_;  // fields of a new record nothing was typed into
    bool building_ = false;    // the condition builder runs over the form
    // local_ filters navigation and only warns at a write; global_ blocks a write; form_condition_
    // refuses a write and reverts an edit.
    std::optional<expr::ConditionList> local_, global_, form_condition_;
    std::vector<std::pair<std::string, expr::ConditionList>> form_condition_lines_;
    std::string form_condition_text_;
    // The form's condition a record fails, as written in the form.
    std::string refusing_condition(const std::vector<std::uint8_t>& rec) {
        for (const auto& [text, c] : form_condition_lines_)
            if (!meets(c, rec)) return text;
        return form_condition_text_;
    }
    std::string local_text_;
    // Kept between F4 calls so the builder resumes with its conditions; reset only when they match
    // no record.
    ConditionText builder_;
    // Counts of records written, deleted and restored, plus the final record number that run fills
    // in.
    EditorResult result_;
};

std::optional<std::string> Editor::convert(const rel::FieldDescriptor& d, const std::string& text) {
    // The typed text is written into the work record; a returned string is the refusal, and
    // nullopt means the value was accepted.
    return put_typed_value(s_, d, v_.record.data(), text);
}

// Edits the current field in place; false when the text was refused (the
// field stays current). `key_out` is the key that ended the edit.
bool Editor::edit_field_value(int& key_out) {
    const rel::FieldDescriptor& d = s_.fields[fields_[current_]];
    std::string before = shown_value(d, v_.record.data());
    FieldOptions o;
    o.width = width_of(d);
    o.help = [this](int) { help(); draw_form(); };
    // After a refusal the refused text is offered again rather than the old value.
    std::string typed = before;
    for (;;) {
        EditedField e = edit_field(session_, FieldPlace{row_of(current_), value_column(), 0x70}, typed, o);
        key_out = e.key;
        // Esc after typing: what was typed counts, so leaving the record asks
        // "Zapsat větu?" instead of dropping it.
        if (e.key == -1) key_out = kEsc;
        // Text returned unchanged skips conversion, so passing through a field never marks the
        // record changed.
        if (e.text == before) return true;
        if (auto refusal = convert(d, e.text)) {
            error_signal(session_);
            message(*refusal);
            typed = e.text;
            continue;
        }
        clear_message(session_);
        // The index is the structure index, matching how shown_value reads blank_.
        if (!blank_.empty()) blank_[static_cast<std::size_t>(fields_[current_])] = false;
        changed_ = true;
        if (mode_ == Mode::Browse) mode_ = Mode::Edit;
        return true;
    }
}

// Enumerations are chosen from their texts, memo fields open the text
// editor (read-only when none is built in or the record is deleted).
bool Editor::enter_special_field(const rel::FieldDescriptor& d) {
    if (is_enumeration(d)) {
        // The menu's 1-based choice is stored as it is, matching shown_value's 1-based reading; a
        // cancelled menu changes nothing.
        if (auto n = choose_value_number(session_, d.texts, d.name)) {
            rel::set_number(d, v_.record.data(), *n);
            changed_ = true;
            if (mode_ == Mode::Browse) mode_ = Mode::Edit;
        }
        return true;
    }
    // Any field that is neither an enumeration nor a memo is left to the caller.
    if (!is_memo(d)) return false;
    std::string text = f_.read_memo(d, v_.record.data());
    TextEditRequests* requests = session_.find_part<TextEditRequests>();
    const bool read_only = is_deleted(v_.record);
    if (requests && requests->edit) {
        TextEditOptions o;
        o.title = cz(read_only ? " Prohlížení memo " : " Editace memo ");
        o.read_only = read_only;
        TextEditResult r = requests->edit(session_, text, o);
        if (r.changed && !read_only) {
            // The memo goes to the file at once, and the record is marked changed so that leaving
            // asks about writing it.
            f_.write_memo(d, v_.record.data(), text);
            changed_ = true;
            if (mode_ == Mode::Browse) mode_ = Mode::Edit;
        }
    } else {
        // No text editor built in: the memo is shown, not changed.
        put_row(1, 0x1F, cz(" Prohlížení memo "));
        int row = 2;
        std::size_t p = 0;
        while (row < rows() - 3) {
            std::size_t e = text.find_first_of("\r\n", p);
            std::string line = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
            put_row(row++, 0x1E, line);
            if (e == std::string::npos) break;
            // CR LF counts as one break, and a lone CR or LF as one: "a\r\nb" shows as "a" and
            // then "b".
            p = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
        }
        while (row < rows() - 3) put_row(row++, 0x1E, "");
        message(cz("Stiskni libovolnou klávesu"));
        key("any key");
        clear_message(session_);
    }
    draw_form();
    return true;
}

Editor::Conflict Editor::ask_conflict(const std::vector<std::uint8_t>& theirs) {
    put_row(1, 0x4F, cz(" Větu mezitím změnila jiná stanice "));
    int row = 2;
    std::string head = cz("Údaj");
    head.resize(static_cast<std::size_t>(label_width_) + 2, ' ');
    std::string mine_head = cz("Moje verze");
    mine_head.resize(30, ' ');
    put_row(row++, 0x1F, " " + head + mine_head + cz("Verze jiné stanice"));
    for (int i : fields_) {
        if (row >= rows() - 3) break;
        const rel::FieldDescriptor& d = s_.fields[i];
        std::string a = shown_value(d, v_.record.data()), b = shown_value(d, theirs.data());
        std::string label = d.name;
        label.resize(static_cast<std::size_t>(label_width_), ' ');
        a.resize(29, ' ');
        // Rows where the two versions differ are marked with "*" and drawn in another colour.
        put_row(row++, a == b ? 0x17 : 0x1E, std::string(a == b ? " " : "*") + label + "  " + a + " " + b);
    }
    while (row < rows() - 3) put_row(row++, 0x07, "");
    std::vector<std::string> items = {cz("Ponechat moje opravy"), cz("Převzít verzi jiné stanice"), cz("Zrušit")};
    std::optional<int> c = choose_value_number(session_, items, cz("Věta byla změněna jinou stanicí"));
    // Choice 3, or closing the menu, cancels; 1 keeps mine and 2 takes theirs.
    if (!c || *c == 3) return Conflict::Cancel;
    return *c == 1 ? Conflict::KeepMine : Conflict::TakeTheirs;
}

// Writes the work record: an existing one under the record lock, after
// reading it again; a new one appended. False when it was not written (a
// condition, the user, a conflict or a write error kept it).
bool Editor::store(bool) {
    const rel::SharingSettings lock = write_lock();
    if (mode_ == Mode::New) {
        // A new record is appended without the record lock and takes the number append returns.
        std::uint32_t n = f_.append(v_.record.data());
        n_ = n;
        v_.position = n;
        ++result_.written;
        return true;
    }
    for (;;) {
        std::vector<std::uint8_t> now(f_.record_length());
        // Under write_lock's single round a busy record throws here, and write_record reports it
        // and keeps the record in edit mode.
        rel::lock_record(f_, n_, lock);
        bool conflict = false;
        try {
            // A record that can no longer be read is an error, and the lock is released before it
            // goes up.
            if (!read_record(n_, now)) throw TarvoError(339, f_.name());
            if (!same(now, v_.before)) conflict = true;
            else f_.rewrite(n_, v_.record.data());
        } catch (...) {
            rel::unlock_record(f_, n_, lock);
            throw;
        }
        rel::unlock_record(f_, n_, lock);
        if (!conflict) {
            ++result_.written;
            return true;
        }
        switch (ask_conflict(now)) {
        case Conflict::KeepMine:
            // The next pass re-locks and re-reads; it finds the file equal to the before image and
            // rewrites, unless a further change came in, which is asked about again.
            v_.before = now;  // my version goes over theirs, knowingly
            continue;
        case Conflict::TakeTheirs:
            // Their version replaces both images and the form shows it unchanged; nothing is
            // written.
            v_.record = now;
            v_.before = now;
            changed_ = false;
            mode_ = Mode::Browse;
            draw_form();
            return false;
        case Conflict::Cancel: draw_form(); return false;
        }
    }
}

bool Editor::write_record() {
    // The checks run in order: the form's condition, then the global one, then the local one, and
    // only then store.
    if (form_condition_ && !meets(form_condition_, v_.record)) {
        const std::string refused_by = refusing_condition(v_.record);
        // A change that breaks the form's own condition is refused: a record
        // read from the relation goes back to its before image; a new one
        // keeps what was typed (it has no before image to go back to).
        if (mode_ == Mode::Edit) {
            v_.record = v_.before;
            changed_ = false;
            mode_ = Mode::Browse;
        }
        draw_form();
        error_signal(session_);
        message(cz("Odmítnuto! ") + f_.name() + cz(": podmínka ") + refused_by);
        return false;
    }
    if (global_ && !meets(global_, v_.record)) {
        // The global condition is never overridden; the box only informs.
        box("ZÁPIS VĚTY", cz("Globální podmínka nesplněna!\nNelze zapsat větu?"), 1);
        message(cz("Globální podmínka nesplněna! Věta nezapsána"));
        return false;
    }
    if (local_ && !meets(local_, v_.record)) {
        LineAnswer a = confirm(cz("Podmínka nesplněna! Zapsat větu?"));
        if (a == LineAnswer::No || a == LineAnswer::Cancel) return false;
        if (a == LineAnswer::YesAndEnd) end_ = true;
    }
    // Captured before store, since store and the steps after it change what the mode says.
    const bool was_new = mode_ == Mode::New;
    try {
        if (!store(false)) return false;
    } catch (const TarvoError& e) {
        // The record keeps its changes and stays in edit mode.
        error_signal(session_);
        message(message_text(session_, e.number()) + " " + e.detail());
        return false;
    }
    // The after image, as written (system fields, check word), becomes the before image.
    std::vector<std::uint8_t> r(f_.record_length());
    // The record is re-read so the after image includes what the write itself set.
    if (read_record(n_, r)) v_.record = r;
    v_.before = v_.record;
    changed_ = false;
    mode_ = Mode::Browse;
    // With next_new the editor goes straight to another blank record after writing a new one.
    if (was_new && options_.next_new) start_new();
    message(cz("Věta zapsána"));
    // A corrected record: the user may end the corrections here.
    if (!was_new && options_.ask_to_go_on && box("REŽIM OPRAVY VĚTY!", cz("Pokračovat v opravách?"), 4) != 6) end_ = true;
    return true;
}

// Before another record or the end: "Zapsat větu?" for a changed record.
// False to stay on the record.
bool Editor::leave_record(bool) {
    if (!changed_) {
        // An unchanged new record is dropped: the editor returns to n_ when set, else to the first
        // matching record, and stays in New when there is none.
        if (mode_ == Mode::New) go_to(n_ ? n_ : find(1, 1));
        return true;
    }
    // Answer 6 writes, 7 drops the changes and leaves, and any other answer stays on the record.
    int a = box("ZÁPIS VĚTY", cz("Zapsat větu?"), 5);
    if (a == 6) return write_record();
    if (a == 7) {
        v_.record = v_.before;
        changed_ = false;
        if (mode_ == Mode::Edit) mode_ = Mode::Browse;
        return true;
    }
    return false;
}

void Editor::toggle_deleted() {
    if (mode_ == Mode::New) return;
    // Changes are settled first, so the before image matches the file for the comparison below.
    if (changed_ && !leave_record(false)) return;
    const bool deleted = is_deleted(v_.record);
    // The question depends on the state: a deleted record is offered for restoring, any other one
    // for deletion.
    int a = deleted ? box("OBNOVA VĚTY", cz("Obnovit větu?"), 4) : box("RUŠENÍ VĚTY", cz("Zrušit větu?"), 4);
    if (a != 6) return;
    const rel::SharingSettings lock = write_lock();
    std::vector<std::uint8_t> now(f_.record_length());
    bool conflict = false;
    try {
        // A lock failure is reported here rather than escaping, and nothing is changed.
        rel::lock_record(f_, n_, lock);
    } catch (const TarvoError& e) {
        error_signal(session_);
        message(message_text(session_, e.number()) + " " + e.detail());
        return;
    }
    try {
        if (!read_record(n_, now)) throw TarvoError(339, f_.name());
        // A record changed elsewhere is left as it is: only the message reports it, with no
        // dialogue.
        if (!same(now, v_.before)) conflict = true;
        else f_.set_deleted(n_, !deleted);
    } catch (const TarvoError& e) {
        rel::unlock_record(f_, n_, lock);
        error_signal(session_);
        message(message_text(session_, e.number()) + " " + e.detail());
        return;
    }
    rel::unlock_record(f_, n_, lock);
    if (conflict) message(cz("Větu mezitím změnila jiná stanice"));
    else if (deleted) ++result_.restored;
    else ++result_.deleted;
    // Reloading shows the new deleted state and clears both images to the file's version.
    go_to(n_);
}

// The condition builder over the form: pick a field (Insert, or type a value
// straight into it), a criterion, the values; join with AND or OR; BS removes
// the last condition; Esc ends and the condition filters the records.
void Editor::condition_builder() {
    if (changed_ && !leave_record(false)) return;
    // The work record is restored after building, and the builder's own typing never reaches it.
    std::vector<std::uint8_t> saved = v_.record;
    int field = current_;
    std::string notice;
    for (;;) {
        // Fields show empty while the condition is built.
        building_ = true;
        bool done = false;
        while (!done) {
            current_ = field;
            draw_form();
            put_row(1, 0x1E, cz(" Podmínka: ") + builder_.text());
            message(!notice.empty()      ? notice
                    : builder_.empty() ? cz("Vyber údaj pro podmínku a zadej požadovanou hodnotu")
                                       : cz("Vyber údaj a stiskni Insert nebo BS zruš podmínku nebo ESC hledej"));
            int k = key("the condition builder");
            notice.clear();
            if (k == kUp || k == kShiftTab) { if (field > 0) --field; continue; }
            if (k == kDown || k == kTab) { if (field + 1 < static_cast<int>(fields_.size())) ++field; continue; }
            if (k == kBackspace) { builder_.remove_last(); continue; }
            if (k == kEsc) { done = true; break; }
            // A typed character starts the value with that character and skips the criterion menu,
            // leaving criterion 0.
            const bool typed = k >= 32 && k < 256 && k != 127;
            if (k != kInsert && !typed) continue;
            const rel::FieldDescriptor& d = s_.fields[fields_[field]];
            ConditionField cf;
            cf.name = d.name;
            rel::ValueClass vc = rel::value_class(d);
            cf.kind = vc == rel::ValueClass::Text || vc == rel::ValueClass::VarText ? ConditionField::Kind::Text
                      : vc == rel::ValueClass::Number && !is_enumeration(d) ? ConditionField::Kind::Number
                      : vc == rel::ValueClass::Date ? ConditionField::Kind::Date
                                                    : ConditionField::Kind::Other;
            cf.decimals = d.decimals();
            cf.is_signed = d.kind() != rel::kBits;
            int criterion = 0;
            if (!typed) {
                message(cz("Zvol požadovaný druh porovnání"));
                std::optional<int> c = cf.kind == ConditionField::Kind::Text
                                           ? choose_value_number(session_, text_criteria_menu(), cz("Zvol kritérium shody"))
                                           : choose_value_number(session_, criteria_menu(), cz("Zvol kritérium"));
                if (!c) continue;
                // The menus are 1-based and criteria 0-based.
                criterion = *c - 1;
            }
            std::vector<std::string> values;
            std::string first = typed ? std::string(1, static_cast<char>(k)) : std::string();
            // Only non-text list or interval criteria take several values; an interval stops at
            // two.
            const bool many = cf.kind != ConditionField::Kind::Text && (takes_list(criterion) || takes_interval(criterion));
            for (;;) {
                draw_form();
                put_row(1, 0x1E, cz(" Podmínka: ") + builder_.text());
                message(values.empty() ? cz("Zadej hodnotu pro porovnaní nebo ESC-nic")
                                       : cz("Zadej další hodnotu pro porovnaní nebo ESC-konec seznamu"));
                FieldOptions o;
                o.width = std::max(columns() - value_column() - 1, 1);
                EditedField e = edit_field(session_, FieldPlace{row_of(field), value_column(), 0x70}, first, o);
                first.clear();
                // Esc or a blank entry ends the list of values.
                if (e.key == -1 || trimmed(e.text).empty()) break;
                // Text values are kept untrimmed, so their spaces take part in the comparison.
                values.push_back(cf.kind == ConditionField::Kind::Text ? e.text : trimmed(e.text));
                if (!many || (takes_interval(criterion) && values.size() == 2)) break;
            }
            if (values.empty()) continue;
            if (auto refusal = builder_.add(cf, criterion, values, &running_format_context())) {
                // Refused: the conditions before stay; the reason stays on the
                // message line until the next key.
                error_signal(session_);
                notice = *refusal;
                continue;
            }
            draw_form();
            put_row(1, 0x1E, cz(" Podmínka: ") + builder_.text());
            message(cz("Zvol požadovaný druh vztahu"));
            std::optional<int> j = choose_value_number(session_, relation_menu(), cz("Zvol vztah k předchozím podmínkám"));
            // Choice 1, or closing the menu, ends building; 3 joins the next condition with OR,
            // and any other choice with AND.
            if (!j || *j == 1) { done = true; break; }
            builder_.join_next(*j == 3 ? JoinChoice::Or : JoinChoice::And);
        }
        clear_message(session_);
        building_ = false;
        v_.record = saved;
        current_ = field;
        // An emptied builder removes the local condition altogether.
        if (builder_.empty()) {
            local_.reset();
            local_text_.clear();
            draw_form();
            return;
        }
        try {
            local_ = compile(builder_.compiled(), true);
            local_text_ = builder_.text();
        } catch (const TarvoError& e) {
            // The builder starts again with the text built so far.
            error_signal(session_);
            notice = message_text(session_, e.number()) + " " + e.detail();
            continue;
        }
        // When nothing matches, the condition and the builder are both dropped, so the next F4
        // starts fresh.
        std::uint32_t first_match = find(1, 1);
        if (!first_match) {
            box("PODMÍNKA", cz("Nejsou žádné věty!"), 1);
            message(cz("Nejsou žádné věty!"));
            local_.reset();
            local_text_.clear();
            builder_ = ConditionText();
            v_.record = saved;
            draw_form();
            return;
        }
        go_to(first_match);
        draw_form();
        return;
    }
}

EditorResult Editor::run() {
    // The key mode lasts for the whole run and is restored when the scope ends.
    const KeyModeScope shift_keys(session_.host, HostPort::KeyMode::line_editing);
    if (options_.start_new) start_new();
    else {
        // The start record is options_.start_record, else the first matching record; with none, or
        // one that cannot be read, the editor starts on a new record.
        std::uint32_t n = options_.start_record ? options_.start_record : find(1, 1);
        if (!n || !go_to(n)) start_new();
    }
    // start_field is 1-based and clamped: 0 gives the first field, and 9 with five fields gives
    // the fifth.
    current_ = std::clamp(options_.start_field, 1, static_cast<int>(fields_.size())) - 1;
    if (screen()) screen()->clear(0x07);
    while (!end_) {
        draw_form();
        const rel::FieldDescriptor& d = s_.fields[fields_[current_]];
        int k = 0;
        // Enumerations and memos take a bare key, with Enter opening them; other fields go through
        // edit_field_value, and the key that ended the edit drives the switch.
        if (is_memo(d) || is_enumeration(d)) {
            k = key("the record editor");
            if (k == kMouseLeft) k = clicked();
            if (k == kEnter && enter_special_field(d)) continue;
        } else {
            edit_field_value(k);
            if (k == kMouseLeft) k = clicked();
        }
        const int last = static_cast<int>(fields_.size()) - 1;
        switch (k) {
        case kDown: case kTab: if (current_ < last) ++current_; break;
        case kUp: case kShiftTab: if (current_ > 0) --current_; break;
        case kEnter:  // "Na zápis": the next field, and from the last one the write
            if (current_ < last) ++current_;
            else if (changed_ || mode_ == Mode::New) {
                // A successful write returns to the first field.
                if (write_record()) current_ = 0;
            }
            break;
        case kF2:
            if (changed_ || mode_ == Mode::New) write_record();
            break;
        case kF3:
            if (leave_record(false)) {
                start_new();
                current_ = 0;
                message(cz("REŽIM OPRAVY VĚTY!"));
            }
            break;
        case kF4: condition_builder(); break;
        case kF5:
            // F5 restores the before image only after the box is answered with 6.
            if (changed_ && box("ZÁPIS VĚTY", cz("Opravdu zrušit opravy?"), 4) == 6) {
                v_.record = v_.before;
                changed_ = false;
                if (mode_ == Mode::Edit) mode_ = Mode::Browse;
            }
            break;
        case kF8: toggle_deleted(); break;
        case kF1: help(); break;
        case kPgDn: move_to(find(static_cast<std::int64_t>(n_) + 1, 1)); break;
        // With n_ at 0 (a new record) or 1 there is nothing before it, so PgUp does nothing.
        case kPgUp: if (n_ > 1) move_to(find(static_cast<std::int64_t>(n_) - 1, -1)); break;
        case kShiftPgDn: move_to(find(static_cast<std::int64_t>(n_) + 1, 1, kPage - 1)); break;
        case kShiftPgUp: if (n_ > 1) move_to(find(static_cast<std::int64_t>(n_) - 1, -1, kPage - 1)); break;
        case kCtrlPgUp: move_to(find(1, 1)); break;
        // The header is refreshed so the last record includes ones appended since.
        case kCtrlPgDn: f_.refresh_header(); move_to(find(f_.record_count(), -1)); break;
        case kEsc: case kF10:
            // Unchanged records end at once; changed ones end only when leave_record lets them.
            if (!changed_ || leave_record(true)) end_ = true;
            break;
        default: break;
        }
    }
    // A new record that was never written reports 0, and its image is put back to the before
    // image.
    result_.record = mode_ == Mode::New ? 0 : n_;
    if (mode_ == Mode::New) v_.record = v_.before;
    return result_;
}

}  // namespace

const EditorAction* editor_actions(int& count) {
    // The count is the table's size, so the caller iterates no further than kActions holds.
    count = static_cast<int>(std::size(kActions));
    return kActions;
}

EditorResult run_record_editor(interp::Interpreter& in, access::RelationVariable& v, const Form& form,
                               const EditorOptions& options) {
    Editor editor(in, v, form, options);
    // The editor works in a window over the whole screen; closing it puts
    // back what the procedure showed. A run that ends inside the editor
    // leaves it on the screen.
    TextScreen* screen = in.session().screen;
    // A nonzero result from open_window means the window exists and must be closed.
    const bool window = screen && screen->open_window(0, 0, screen->rows() * screen->cell_height10(),
                                                      screen->columns() * screen->cell_width10(), 0x07, 0) != 0;
    // While the editor runs a close of the window arrives as Esc, so its own
    // "Zapsat větu?" comes first.
    ActiveToolScope tool(in.session(), kRecordEditorTool);
    EditorResult result;
    try {
        result = editor.run();
    } catch (const TarvoError&) {
        // A TarvoError closes the window before it is rethrown.
        if (window) screen->close_window();
        throw;
    }
    if (window) screen->close_window();
    return result;
}

}  // namespace tarvo::forms
