// The statements of procedure forms and record tables: single input fields
// (`.vs`, `.rd`, `.vsn`), form fields (`.vsa`, `.rda`, `.vsna`), the form's
// course (`.cf`, `.bi`, `.bp`, `.ba`, `.gta`, `.at`, `.er`, `.dr`, `.ee`,
// `.de`, `.bf`, `.lr`, `.ef`, `.cl`), its state file (`.sa`, `.lo`) and the
// record table (`.br`, `.rl`, `.con`, `.fnd`).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/input/field_editor.h"
#include "host/input/clipboard_slots.h"
#include "host/input/shown_caret.h"
#include "host/messages/checked_number.h"
#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/port/key_mode_scope.h"
#include "host/runtime/active_tool_scope.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/startup/function_keys.h"
#include "language/compiler/compiled_procedure.h"
#include "language/expr/selection.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/screen/screen_areas.h"
#include "language/statements/own_keys.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"
#include "relations/access/relation_variables.h"
#include "relations/access/session_variables.h"
#include "relations/files/relation_file.h"
#include "relations/procforms/form_fields.h"
#include "relations/procforms/form_state.h"
#include "relations/procforms/install.h"

namespace tarvo::procforms {

namespace {

using interp::Interpreter;
using interp::Statement;

// Every executor in this file is registered under this statement group, and scanned lines are
// matched against it.
constexpr int kGroup = 20;
namespace code {
// read_form_lines and lines_match compare vocabulary matches against kField, kWaitingField, kLabel
// and kReturnPoint; the other codes are used only at registration.
constexpr int kSingle = 40, kColours = 41, kInput = 42, kDraw = 43, kField = 44, kClearChange = 45, kNewForm = 46,
              kWaitingSingle = 47, kWaitingField = 48, kEditKeysEdit = 49, kEditKeysEnd = 50, kLabel = 51,
              kGoToLabel = 52, kPlaceTable = 53, kSave = 54, kLoad = 55, kRoll = 56, kAt = 57, kCondition = 58,
              kFind = 59, kEnd = 60, kReturnPoint = 61, kBegin = 62, kLastResults = 63;
}

// Trims leading blanks and tabs, and trailing blanks, tabs, CRs and semicolons: "  x;\r" becomes
// "x".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == ';'))
        s.remove_suffix(1);
    return s;
}

// The end-of-command clean-up frees the form (hooked on first use).
struct FormCleanup {
    // Set on the first hook, so the clean-up is added to CommandCleanup once per session.
    bool hooked = false;
};

void hook_cleanup(Session& session) {
    FormCleanup& c = session.part<FormCleanup>();
    if (c.hooked) return;
    c.hooked = true;
    // At the end of a command the whole form, with its fields, table and run state, is replaced by
    // a default one.
    session.part<CommandCleanup>().add("procedure form", [](Session& s) {
        s.part<ProcedureForm>() = ProcedureForm{};
        return CommandCleanup::kContinue;
    });
}

// Each statement that goes through here both hooks the clean-up and marks the form active.
ProcedureForm& form_of(Interpreter& in) {
    hook_cleanup(in.session());
    ProcedureForm& f = in.session().part<ProcedureForm>();
    f.active = true;  // the first group-20 statement creates the table
    return f;
}

void reset(ProcedureForm& f) { f = ProcedureForm{}; }

// --- the relation variable of a record table -----------------------------------

access::RelationVariable* table_variable(Interpreter& in, const ProcedureForm& f) {
    // Null when there is no table, when the variable name no longer resolves, or when its slot is
    // empty; callers either skip their work or throw.
    if (!f.table) return nullptr;
    vars::Variable* v = in.variables().find_relation(f.table->variable);
    if (!v) return nullptr;
    return access::session_variables(in).slot(v->handle);
}


// Whether record `rec` meets the table's condition (none: every record).
bool meets(Interpreter& in, access::RelationVariable& v, const RecordTable& t, const std::vector<std::uint8_t>& rec) {
    // A deleted record never meets the condition, not even an empty one.
    if (rel::record_deleted(v.file().structure(), rec.data())) return false;
    // An empty or all-blank condition accepts every record that is not deleted.
    if (t.condition.find_first_not_of(' ') == std::string::npos) return true;
    expr::LineCursor cursor{t.condition};
    expr::SelectionOptions o;
    o.relation = v.fields.get();
    o.variables = &in.variables();
    // The condition is compiled again on every call, and search calls this once for each record it
    // tests.
    expr::ConditionList c = expr::compile_selection(cursor, o);
    expr::SelectionContext ctx;
    ctx.relation = v.fields.get();
    ctx.variables = &in.variables();
    ctx.prepare(c);
    return expr::evaluate_selection(c, rec.data(), ctx);
}

// The next (step +1) or previous record from `from` that meets the condition; 0 none.
std::uint32_t search(Interpreter& in, access::RelationVariable& v, const RecordTable& t, std::int64_t from, int step,
                     std::vector<std::uint8_t>& rec) {
    rel::RelationFile& file = v.file();
    rec.assign(file.record_length(), 0);
    const std::int64_t count = file.record_count();
    // Testing starts one step past `from`, so `from` itself is never tested. A `from` of count + 1
    // with step -1 starts at the last record, and a `from` of 0 with step +1 starts at record 1.
    // Records that fail to read are skipped.
    for (std::int64_t n = from + step; n >= 1 && n <= count; n += step) {
        if (file.read(static_cast<std::uint32_t>(n), rec.data()) < 0) continue;
        if (meets(in, v, t, rec)) return static_cast<std::uint32_t>(n);
    }
    return 0;
}

// The record and its before-image both become the image. Record number 0, the new-record band,
// leaves has_record false.
void make_current_record(access::RelationVariable& v, std::uint32_t n, const std::vector<std::uint8_t>& image) {
    v.record = image;
    v.before = image;
    v.position = n;
    v.has_record = n != 0;
    v.compute(v.record.data());
}

// --- drawing -------------------------------------------------------------------

struct Colours {
    // The fields follow the colour index order: shown 0, editing 1, changed 2, table 3, waiting 4.
    std::uint16_t shown, editing, changed, table, waiting;
};

// The colour that marks the field being edited or waiting for a key, when
// the form sets none: black on grey, or the area's own colours swapped where
// the area itself is grey (a mark in the area's colour marks nothing).
std::uint16_t marking_colour(std::uint16_t area) {
    // The low byte is the cell attribute, with the background in its high nibble, and the high
    // byte is kept. Area 0x1F gives 0x70; the grey area 0x74 gives 0x47, its nibbles swapped.
    const std::uint16_t cell = area & 0xFF;
    if ((cell >> 4) != 0x7) return static_cast<std::uint16_t>((area & 0xFF00) | 0x70);
    return static_cast<std::uint16_t>((area & 0xFF00) | ((cell & 0x0F) << 4) | (cell >> 4));
}

Colours colours_of(Session& s, const ProcedureForm& f) {
    const std::uint16_t area = screen_statements::current_area(s).attribute;
    if (!f.colours_set)
        return {area, marking_colour(area), static_cast<std::uint16_t>(area | 0x08), area, marking_colour(area)};
    auto a = [&](int i) { return screen_statements::attribute_of(s, f.colours[static_cast<std::size_t>(i)]); };
    return {a(0), a(1), a(2), a(3), a(4)};
}

// The band offset in columns of band `b` of the table (0 outside a table).
int band_offset(const ProcedureForm& f, int band) {
    // A heading band pushes every band right by one band width. With width 12, band 2 starts at
    // column 36 with a heading and at column 24 without.
    if (!f.table) return 0;
    return (band + (f.table->heading ? 1 : 0)) * f.table->band_width;
}

std::string fitted_text(const std::string& text, int width) {
    std::string t = text;
    // Pads with blanks or cuts to the width; a negative width gives an empty text.
    t.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    return t;
}

void show(Session& s, int row, int column, const std::string& text, int width, std::uint16_t attribute) {
    screen_statements::put_in_area(s, row, column, fitted_text(text, width), attribute);
}

// Scrolls the form so that form row `row` shows: the window's text moves
// with it, so the fields drawn before stay in their places on the form.
void keep_visible(Session& s, ProcedureForm& f, int row) {
    const screen_statements::Area a = screen_statements::current_area(s);
    if (a.rows < 1) return;
    int delta = 0;
    // With first_row 0 and an area of 10 rows, row 12 gives delta 3: first_row becomes 3 and the
    // row shows on area row 9.
    if (row < f.first_row) delta = row - f.first_row;
    else if (row >= f.first_row + a.rows) delta = row - (f.first_row + a.rows - 1);
    if (delta == 0) return;
    // first_row moves even without a screen, so later row positions still use the new origin.
    if (s.screen) s.screen->scroll_cells(a.top, a.left, a.rows, a.columns, delta, a.attribute);
    f.first_row += delta;
}

// The field's value in every band but the current one, each with its record.
void draw_other_bands(Interpreter& in, ProcedureForm& f, const FieldEntry& e, const std::string& reference) {
    access::RelationVariable* v = table_variable(in, f);
    if (!v) return;
    RecordTable& t = *f.table;
    // reference_value reads through the variable's record, so each band's image is swapped in and
    // the current record is put back afterwards. Only bands below filled have images.
    const std::vector<std::uint8_t> saved = v->record;
    const Colours c = colours_of(in.session(), f);
    for (int b = 0; b < t.filled; ++b) {
        if (b == t.current) continue;
        v->record = t.images[static_cast<std::size_t>(b)];
        ReferenceValue rv = reference_value(in, reference);
        show(in.session(), e.row - f.first_row, e.column + band_offset(f, b), rv.text, e.shown_length, c.table);
    }
    v->record = saved;
}

// A record table shows all of itself while a field takes input: every field
// whose reference is known, in every band (the current band's other fields
// with its record), so no row stays empty until the form reaches it.
void draw_table(Interpreter& in, ProcedureForm& f, int current_field, const std::string& reference) {
    const FieldEntry& here = f.fields[static_cast<std::size_t>(current_field)];
    // When references is not parallel to fields, as after `.lo` (the state file holds no
    // references) or when registration skipped an entry, only this field's other bands are drawn.
    if (f.references.size() != f.fields.size()) {
        draw_other_bands(in, f, here, reference);
        return;
    }
    const Colours c = colours_of(in.session(), f);
    for (std::size_t j = 0; j < f.fields.size(); ++j) {
        const FieldEntry& e = f.fields[j];
        // Skips rows scrolled above the area and fields with no known reference.
        if (e.row - f.first_row < 0 || f.references[j].empty()) continue;
        try {
            draw_other_bands(in, f, e, f.references[j]);
            // run_field draws the current field in the current band, so here only its other bands
            // are drawn.
            if (static_cast<int>(j) == current_field) continue;
            ReferenceValue rv = reference_value(in, f.references[j]);
            show(in.session(), e.row - f.first_row, e.column + band_offset(f, f.table->current), rv.text, e.shown_length,
                 c.table);
        } catch (const TarvoError&) {
            // a field not yet resolvable shows when its own statement runs
        }
    }
}

// --- input ---------------------------------------------------------------------

bool own_key(Session& s, int key) {
    // Keys the procedure has claimed end a field at once, and in a form they leave the form.
    const auto& keys = s.part<statements::OwnKeys>().codes;
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool editing_key(int key) {
    // Codes 22 and 1 count as editing keys together with the cursor, Insert, Delete and Backspace
    // keys.
    return key == kLeft || key == kRight || key == kHome || key == kEnd || key == kDelete || key == kBackspace ||
           key == kInsert || key == 22 || key == 1;
}

// Without a host every wait returns Esc, so the field ends as cancelled.
int wait_key(Session& s) { return s.host ? static_cast<int>(s.host->wait_key("a form field", false)) : kEsc; }

struct Typed {
    std::string text;
    int key = kEnter;
    bool edited = false;  // the line editor ran
};

// The line editor on the field's cells, its first key given or read.
Typed line_edit(Session& s, int row, int column, int width, std::string text, std::uint16_t attribute,
                int first_key, bool form_field) {
    FieldOptions options;
    // A width of at least 1 keeps the cursor clamp below (width - 1) from going negative.
    options.width = std::max(width, 1);
    // In a form, Left at the start and Right at the end move to another field.
    options.leave_at_edges = form_field;
    options.next_key = [&s] { return wait_key(s); };
    options.caret_shape = [&s](bool insert) { show_field_caret(s, insert); };
    const std::vector<int>* keys = nullptr;
    // The function-key table for the line editor is used only when it holds entries.
    if (auto* tables = s.find_part<FunctionKeyTables>(); tables && !tables->line_editor.empty())
        keys = &tables->line_editor;
    FieldEditor editor(std::move(text), options, keys, &s.part<ClipboardSlots>());
    ShownCaret caret(s, editor.insert_mode());
    const KeyModeScope shift_keys(s.host, HostPort::KeyMode::line_editing);
    const screen_statements::Area area = screen_statements::current_area(s);
    // A first key of 0 means one is read; a non-zero one, such as a printable key typed while the
    // field was waiting, goes to the editor first.
    int key = first_key;
    for (;;) {
        if (TextScreen* screen = s.screen) {
            show(s, row, column, editor.text(), options.width, attribute);
            // The caret is clamped to the last cell, so a cursor past the end of a full field
            // shows on that cell.
            screen->set_cursor(area.top + row, area.left + column + std::min(editor.cursor(), options.width - 1));
        }
        if (key == 0) key = wait_key(s);
        // Clicks are turned into Enter and Esc before the own-key test, so a click counts as
        // whichever of those keys it becomes.
        if (key == kLeftClick) key = kEnter;
        if (key == kRightClick) key = kEsc;
        // An own key bypasses the editor and returns the text typed so far.
        if (own_key(s, key)) return {editor.text(), key, true};
        const int result = editor.handle(key);
        key = 0;
        // A cancel comes back as Esc; any other result except go-on is the key that ended editing.
        if (result == kFieldCancel) return {editor.text(), kEsc, true};
        if (result != kFieldGoOn) return {editor.text(), result, true};
    }
}

// What one field did.
struct FieldRun {
    // length is the value's length, trimmed of trailing blanks once typed; changed is set only
    // when the store was accepted; by_key is false when the field was only shown.
    int key = kEnter;
    int length = 0;
    bool changed = false;
    bool by_key = true;
};

// Steps 1-9 of one field at (row, column): shown, typed, stored.
FieldRun run_field(Interpreter& in, ProcedureForm& f, const FieldSpec& spec, const FieldEntry& e, bool waiting,
                   bool form_field, bool show_only) {
    Session& s = in.session();
    // Only form fields scroll the form into view; single fields are placed as they stand.
    if (form_field) keep_visible(s, f, e.row);
    const Colours c = colours_of(s, f);
    const std::uint16_t shown_colour = f.table && form_field ? c.table : c.shown;
    const int row = e.row - f.first_row;
    // Only form fields move by the current band's offset; a single field keeps its own column.
    const int column = e.column + (form_field ? band_offset(f, f.table ? f.table->current : 0) : 0);
    ReferenceValue value = reference_value(in, spec.reference);
    FieldRun r;
    r.length = static_cast<int>(value.text.size());
    // Drawing or passing shows the value without input: the key stays Enter and by_key is false.
    if (show_only) {
        show(s, row, column, value.text, e.shown_length, shown_colour);
        r.by_key = false;
        return r;
    }
    // A close of the window ends the field as the key BYE with what was
    // typed stored, so the procedure decides and asks what it asks.
    ActiveToolScope tool(s, kProcedureFormTool);
    std::string start = value.text;
    int first_key = 0;
    if (waiting) {
        show(s, row, column, value.text, e.shown_length, c.waiting);
        int key = wait_key(s);
        if (key == kLeftClick) key = kEnter;
        if (key == kRightClick) key = kEsc;
        // Under the replace rule (a form field without `.ee`, or any non-editing key) a printable
        // key starts a fresh text with itself, 22 empties the text, Insert without `.ee` edits the
        // old text, Up starts editing in a single field, and any other key ends the field
        // unedited. Without the rule, the editing key is handed to the editor on the old text.
        const bool replace_rule = (form_field && !f.waiting_switch) || !editing_key(key);
        if (own_key(s, key)) {
            r.key = key;
            show(s, row, column, value.text, e.shown_length, shown_colour);
            return r;
        }
        if (replace_rule) {
            if (key >= 32 && key <= 255) {
                start.clear();
                first_key = key;
            } else if (key == 22) {
                start.clear();
            } else if (key == kInsert && !f.waiting_switch) {
            } else if (!form_field && key == kUp) {
                first_key = key;
            } else {
                r.key = key;
                show(s, row, column, value.text, e.shown_length, shown_colour);
                return r;
            }
        } else {
            first_key = key;
        }
    }
    // The editor spans the larger of the input width and the shown length.
    Typed typed = line_edit(s, row, column, std::max(e.input_width, e.shown_length), start,
                            c.editing, first_key, form_field);
    r.key = typed.key;
    std::string now = typed.text;
    while (!now.empty() && now.back() == ' ') now.pop_back();
    // Esc never stores, however much was edited.
    if (typed.key != kEsc && now != value.text) {
        if (store_reference(in, spec, typed.text)) r.changed = true;
    }
    // The value is read again after storing, so the field shows the stored conversion, or the old
    // value when the text was refused.
    ReferenceValue after = reference_value(in, spec.reference);
    r.length = static_cast<int>(now.size());
    show(s, row, column, after.text, e.shown_length, r.changed ? c.changed : shown_colour);
    return r;
}

// Step 9: the system variables after a field.
void report_field(Interpreter& in, ProcedureForm& f, const FieldRun& r, int number) {
    vars::VariableStore& v = in.variables();
    // The key, the length and the field number (0 for a single field) go to these system
    // variables; $eof is only ever set here, never cleared.
    v.set_system_number("$strlen", r.key);
    v.set_system_number("$filerr", r.length);
    v.set_system_number("$exstat", number);
    if (r.changed) {
        v.set_system_flag("$eof", true);
        // This flag stays set until the clear-change statement removes it.
        f.last.flags |= kChangedSinceClear;
    }
}

// --- single fields -------------------------------------------------------------

void single_field(Interpreter& in, const Statement& st, bool waiting) {
    ProcedureForm& f = form_of(in);
    FieldSpec spec = read_field_spec(st.args);
    ReferenceValue value = reference_value(in, spec.reference);
    FieldEntry e = place_field(f, spec, value.width);
    FieldRun r = run_field(in, f, spec, e, waiting, false, false);
    report_field(in, f, r, 0);
    f.last.key = r.key;
    f.last.length = r.length;
    // A single field records field 0 and leaves the result flags untouched.
    f.last.field = 0;
}

// --- form fields ---------------------------------------------------------------

// The label of `.ba` as the table holds it: six characters, blank padded.
std::array<char, 6> label_of(std::string_view text) {
    // "abcdefgh" and "abcdef" give the same label, since only the first six characters count;
    // `.gta` compares labels made the same way.
    std::array<char, 6> l{' ', ' ', ' ', ' ', ' ', ' '};
    text = trim(text);
    for (std::size_t i = 0; i < l.size() && i < text.size(); ++i) l[i] = text[i];
    return l;
}

// Registers a field read at `line`; its index.
int register_field(ProcedureForm& f, FieldEntry e, long line) {
    // The 100th field throws; the form keeps its 99.
    if (static_cast<int>(f.fields.size()) >= kMaxFields) throw TarvoError(err::kTooManyFields);
    e.own_line = static_cast<std::int32_t>(line);
    // A waiting `.ba` line and label go to this field and are then cleared, so each applies only
    // to the next field registered.
    e.entry_line = f.pending_entry > 0 ? f.pending_entry : e.own_line;
    if (!f.pending_label.empty()) e.label = label_of(f.pending_label);
    f.pending_label.clear();
    f.pending_entry = 0;
    f.fields.push_back(e);
    return static_cast<int>(f.fields.size()) - 1;
}

// A field is known by its statement's line number.
int find_field(const ProcedureForm& f, long line) {
    for (std::size_t i = 0; i < f.fields.size(); ++i)
        if (f.fields[i].own_line == line) return static_cast<int>(i);
    return -1;
}

void go_to_line(Interpreter& in, long line) {
    if (line > 0 && line != in.line_number() + 1) in.continue_at_line(line);
}

// Makes the band `b` current: its record becomes the variable's.
void enter_band(Interpreter& in, ProcedureForm& f, int b) {
    RecordTable& t = *f.table;
    t.current = b;
    // b must lie within the table's bands; the variable's current record becomes that band's
    // cached image.
    if (access::RelationVariable* v = table_variable(in, f))
        make_current_record(*v, t.records[static_cast<std::size_t>(b)], t.images[static_cast<std::size_t>(b)]);
}

void roll(Interpreter& in, ProcedureForm& f, int step);

void form_field(Interpreter& in, const Statement& st, bool waiting) {
    ProcedureForm& f = form_of(in);
    // A band move or roll marked when the form was left happens now.
    if (f.table && f.table->pending_move != 0) {
        // The mark is cleared before roll runs, so a roll that throws is not retried at the next
        // field.
        const int step = std::exchange(f.table->pending_move, 0);
        roll(in, f, step);
    }
    FieldSpec spec = read_field_spec(st.args);
    const long line = in.line_number();
    int index = find_field(f, line);
    ReferenceValue value = reference_value(in, spec.reference);
    if (index < 0) {
        // Once the form is registered, a field statement on an unknown line is error 304.
        if (f.registered) throw TarvoError(err::kNotInTable, std::string(st.args));
        index = register_field(f, place_field(f, spec, value.width), line);
        // A reference is appended only while references stays in step with fields; once they
        // differ, draw_table falls back to drawing the current field alone.
        if (f.references.size() == static_cast<std::size_t>(index)) f.references.push_back(spec.reference);
    } else {
        // Placed again: the form's cursor moves as when it was registered.
        FieldEntry again = place_field(f, spec, value.width);
        FieldEntry& e = f.fields[static_cast<std::size_t>(index)];
        e.column = again.column;
        e.row = again.row;
        e.hpos = again.hpos;
        e.vpos = again.vpos;
    }
    const FieldEntry e = f.fields[static_cast<std::size_t>(index)];
    if (f.table) draw_table(in, f, index, spec.reference);
    f.current = index + 1;
    // Reaching the target field clears the target.
    if (f.target == index + 1) f.target = 0;
    // Each field passed without input counts the `.dr n` count down by one.
    const bool passing = f.pass > 0;
    FieldRun r = run_field(in, f, spec, e, waiting, true, f.draw || passing);
    if (passing) --f.pass;
    report_field(in, f, r, index + 1);
    f.last.key = r.key;
    f.last.length = r.length;
    f.last.field = index + 1;
    // Only the since-clear flag carries over; the other flags are set again for this field, which
    // also clears kFormLeft.
    f.last.flags &= kChangedSinceClear;
    if (r.changed) f.last.flags |= kLastChanged;
    if (r.by_key) f.last.flags |= kEndedByKey;
    // In draw mode the procedure simply goes on to the next line, so each field is drawn in turn.
    if (f.draw && !passing) return;

    // The next field.
    int next = own_key(in.session(), r.key)
                   ? kLeave
                   : choose_next(f.fields, index, r.key, f.table.has_value(), f.registered);
    const bool table = f.table.has_value();
    if (table && (next == kNextBand || next == kPreviousBand)) {
        RecordTable& t = *f.table;
        // From band 2, a next-band key aims at band 3. If band 3 is filled and the key is not
        // Enter, that band becomes current and this same field runs again at its entry line.
        const int b = t.current + (next == kNextBand ? 1 : -1);
        // The target is this field, so `.bp` comes back to it.
        f.target = index + 1;
        if (b >= 0 && b < t.filled && r.key != kEnter) {
            // The band being left keeps what was typed until the procedure writes it.
            if (access::RelationVariable* v = table_variable(in, f)) t.images[static_cast<std::size_t>(t.current)] = v->record;
            enter_band(in, f, b);
            next = index;
        } else {
            // Enter after the last field (or a move past the first or last
            // band) leaves the form with the move marked: the procedure can
            // write the record first; the move is made at the next drawing.
            t.pending_move = next == kNextBand ? 1 : -1;
            next = kLeave;
        }
    } else if (table && next == kLeave) {
        f.target = index + 1;  // `.bp` comes back to the same field
    }
    const bool left = next == kLeave;
    if (left) f.last.flags |= kFormLeft;
    vars::VariableStore& v = in.variables();
    // $nul tells whether the form was left, $alphan whether this field changed, and $stav is 1
    // when a key ended the field.
    v.set_system_flag("$nul", left);
    v.set_system_flag("$alphan", r.changed);
    v.set_system_number("$stav", r.by_key ? 1 : 0);
    if (left) {
        // Leaving jumps to the end line only when the form is registered and its end is known;
        // otherwise the procedure runs on to the next line.
        if (f.registered && f.end_line > 0) in.continue_at_line(f.end_line);
        return;
    }
    // The next field is not registered yet, so the next line runs and registers it; return_point
    // reads fell_through when the first pass reaches `.bp`.
    f.fell_through = next == kNextUnregistered;
    if (f.fell_through) return;  // the next field is the next to run
    // current is 1-based, and the jump goes to the chosen field's entry line, which is its `.ba`
    // line if it has one.
    f.current = next + 1;
    go_to_line(in, f.fields[static_cast<std::size_t>(next)].entry_line);
}

// --- the form's course ---------------------------------------------------------

bool is_form_field(int group, int c) { return group == kGroup && (c == code::kField || c == code::kWaitingField); }

// The running procedure's lines as its file holds them, read aside (the
// procedure's own place is not moved); a compiled line as its keyword and
// text. nullopt when the file cannot be read.
std::optional<std::vector<std::string>> procedure_lines(Interpreter& in) {
    // A compiled procedure gives one line for each line start, so line numbers count its compiled
    // lines.
    const bool compiled = in.current_compiled();
    std::optional<std::string> path = in.find_procedure(in.procedure_name(), compiled);
    if (!path) return std::nullopt;
    std::vector<std::string> lines;
    if (compiled) {
        try {
            compiled::CompiledProcedure code = compiled::CompiledProcedure::load(*path);
            for (std::uint32_t offset : code.line_starts()) lines.push_back(code.expand(offset));
        } catch (const TarvoError&) {
            return std::nullopt;
        }
        return lines;
    }
    std::ifstream file(*path, std::ios::binary);
    if (!file) return std::nullopt;
    for (std::string line; std::getline(file, line);) {
        // A trailing CR is dropped, so CRLF files give the same lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// `.bi` before the fields are registered: the form's lines are read without
// running them; each form field is registered (its `.ba` label and line with
// it), a `.bp` is remembered and ends the form, an `.end_call` ends it too.
// The first field then runs.
void read_form_lines(Interpreter& in, ProcedureForm& f) {
    std::vector<FieldEntry> found;
    // Registration works on a copy, so a failure part-way leaves the form as it was, except when
    // there are too many fields. The copy starts from the form's cursor, which begin has just
    // reset.
    ProcedureForm scan = f;
    scan.fields.clear();
    scan.references.clear();
    scan.pending_label.clear();
    scan.pending_entry = 0;
    std::optional<std::vector<std::string>> source = procedure_lines(in);
    if (!source) throw TarvoError(err::kFormUnended);
    // The scan starts after the `.bi` line; running past the last line is error 292.
    for (long number = in.line_number() + 1;; ++number) {
        if (number > static_cast<long>(source->size())) throw TarvoError(err::kFormUnended);
        const std::optional<std::pair<long, std::string>> line =
            std::make_pair(number, (*source)[static_cast<std::size_t>(number - 1)]);
        std::string_view text = trim(line->second);
        vocabulary::Match m = vocabulary::lookup(text);
        // Lines that are not statements are skipped and do not stop the scan.
        if (!m) continue;
        std::string_view args = trim(text.substr(std::min(m.end, text.size())));
        if (m.group == kGroup && m.code == code::kLabel) {
            scan.pending_label = std::string(args);
            scan.pending_entry = static_cast<std::int32_t>(line->first);
        } else if (is_form_field(m.group, m.code)) {
            FieldSpec spec = read_field_spec(args);
            int width = 0;
            // A reference that cannot be evaluated yet gives width 0, meaning unknown to
            // place_field.
            try {
                width = reference_value(in, spec.reference).width;
            } catch (const TarvoError&) {
            }
            // The first 99 fields stay in the form before the error is thrown.
            if (static_cast<int>(scan.fields.size()) >= kMaxFields) {
                f.fields = std::move(scan.fields);  // the form keeps its 99 fields
                throw TarvoError(err::kTooManyFields);
            }
            register_field(scan, place_field(scan, spec, width), line->first);
            scan.references.push_back(spec.reference);
        } else if (m.group == kGroup && m.code == code::kReturnPoint) {
            scan.bp_line = static_cast<std::int32_t>(line->first);
            // Control continues after a `.bp`, while an `.end_call` line is itself the end.
            scan.end_line = scan.bp_line + 1;
            break;
        } else if (m.keyword && std::string_view(m.keyword->spelling).rfind(".end_call", 0) == 0) {
            scan.end_line = static_cast<std::int32_t>(line->first);
            break;
        }
    }
    f.fields = std::move(scan.fields);
    f.references = std::move(scan.references);
    f.bp_line = scan.bp_line;
    f.end_line = scan.end_line;
    f.registered = true;
    // The cursor is reset so that, when the fields run, they are placed again from the same origin
    // the scan used.
    f.cursor_row = f.cursor_column = 0;
    // A form with no fields jumps straight to its end.
    if (f.fields.empty()) {
        in.continue_at_line(f.end_line);
        return;
    }
    // The first field's entry line is its `.ba` line if it has one.
    in.continue_at_line(f.fields.front().entry_line);
}

void begin(Interpreter& in) {
    ProcedureForm& f = form_of(in);
    // The `.bi` line is remembered so that `.bp` can jump back to it.
    f.bi_line = static_cast<std::int32_t>(in.line_number());
    f.cursor_row = f.cursor_column = 0;
    if (!f.registered) {
        read_form_lines(in, f);
        return;
    }
    // With a registered form in draw mode, control goes to a `.bp` that lies ahead, or else to the
    // first field's entry line; without draw mode the procedure runs on to the next line.
    if (f.draw && f.bp_line > 0) {
        if (f.bp_line > in.line_number()) in.continue_at_line(f.bp_line);
        else if (!f.fields.empty()) in.continue_at_line(f.fields.front().entry_line);
    }
}

void return_point(Interpreter& in) {
    ProcedureForm& f = form_of(in);
    const long here = in.line_number();
    // Fields registered one by one, with no scan, finish registering at the first `.bp` reached.
    if (!f.registered) {
        f.bp_line = static_cast<std::int32_t>(here);
        // With no fields before it, this `.bp` registers nothing.
        if (f.fields.empty()) return;
        f.registered = true;
        f.end_line = static_cast<std::int32_t>(here + 1);
        if (f.fell_through) {
            // Enter on the last field: the form is left on its first pass.
            f.fell_through = false;
            f.last.flags |= kFormLeft;
            in.variables().set_system_flag("$nul", true);
            return;
        }
        if (f.last.flags & kFormLeft) return;  // the form was just left on its first pass
    }
    // In draw mode, or with no fields, control passes on beyond the `.bp`.
    if (f.draw || f.fields.empty()) return;
    f.cursor_row = f.cursor_column = 0;
    // If there is no `.bi`, or it lies after this line, control goes to it or to the first field;
    // otherwise it goes to the target field.
    if (f.bi_line == 0 || f.bi_line > here) {
        if (f.bi_line > 0) in.continue_at_line(f.bi_line);
        else in.continue_at_line(f.fields.front().entry_line);
        return;
    }
    // A target of 0 means the first field, and the target is used up here.
    const int target = f.target > 0 ? f.target : 1;
    f.target = 0;
    in.continue_at_line(f.fields[static_cast<std::size_t>(target - 1)].entry_line);
}

void label_statement(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    const long here = in.line_number();
    // Before registration, a `.ba` keeps its label and line for the next field.
    if (!f.registered) {
        f.pending_label = std::string(trim(st.args));
        f.pending_entry = static_cast<std::int32_t>(here);
        return;
    }
    if (!f.draw && f.target > 0 && f.target <= static_cast<int>(f.fields.size())) {
        const FieldEntry& e = f.fields[static_cast<std::size_t>(f.target - 1)];
        if (e.entry_line != here) in.continue_at_line(e.entry_line);
    }
}

void go_to_label(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    std::string_view name = trim(st.args);
    if (name.empty()) throw TarvoError(err::kNoLabel);
    // Labels compare as six blank-padded characters, so a longer name matches on its first six.
    const std::array<char, 6> wanted = label_of(name);
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        if (f.fields[i].label != wanted) continue;
        f.current = static_cast<std::int32_t>(i + 1);
        f.target = f.current;
        // The field is scrolled into view, and target is set so that its field clears it when it
        // runs.
        keep_visible(in.session(), f, f.fields[i].row);
        in.continue_at_line(f.fields[i].entry_line);
        return;
    }
    throw TarvoError(err::kNoSuchLabel, std::string(name));
}

void at_statement(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    const int count = static_cast<int>(f.fields.size());
    const Number value = in.evaluate(trim(st.args)).number;
    // Dropping one digit per decimal gives the integer part: 2.7, scaled 27 with one decimal,
    // gives 2.
    std::int64_t n = value.scaled();
    for (int i = 0; i < value.decimals(); ++i) n /= 10;
    if (count == 0) return;
    // With 3 fields, 5 and -1 give 3, 0 and -4 give 1, and 2 gives 2.
    int target = n == -1 || n > count ? count : n < 1 ? 1 : static_cast<int>(n);
    f.target = target;
    const FieldEntry& e = f.fields[static_cast<std::size_t>(target - 1)];
    keep_visible(in.session(), f, e.row);
    // Only the cursor moves here; the new target takes effect at the next `.ba`, `.bp` or field.
    if (Session& s = in.session(); s.screen) {
        const screen_statements::Area a = screen_statements::current_area(s);
        s.screen->set_cursor(a.top + e.row - f.first_row, a.left + e.column);
    }
}

void last_results(Interpreter& in) {
    ProcedureForm& f = form_of(in);
    vars::VariableStore& v = in.variables();
    v.set_system_number("$strlen", f.last.key);
    v.set_system_number("$filerr", f.last.length);
    v.set_system_number("$exstat", f.last.field);
    // The same system variables that report_field and form_field set are restored from the stored
    // results.
    v.set_system_number("$stav", (f.last.flags & kEndedByKey) ? 1 : 0);
    v.set_system_flag("$eof", f.last.flags & kChangedSinceClear);
    v.set_system_flag("$nul", f.last.flags & kFormLeft);
    v.set_system_flag("$alphan", f.last.flags & kLastChanged);
}

void colours(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    std::string text(trim(st.args));
    // Commas and blanks both separate values.
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    std::vector<std::int64_t> values;
    std::string w;
    while (words >> w && values.size() < 5) values.push_back(std::atoll(w.c_str()));
    if (values.size() < 3) throw TarvoError(16, std::string(st.args));
    // Every value is checked before any is stored, so a value out of range leaves the old colours.
    for (std::int64_t value : values) screen_statements::attribute_of(in.session(), value);  // 16 when out of range
    // Left out, d and e take the window's own attribute (number 0).
    for (std::size_t i = 0; i < 5; ++i)
        f.colours[i] = i < values.size() ? static_cast<std::uint8_t>(values[i]) : 0;
    f.colours_set = true;
}

// --- the record table ----------------------------------------------------------

void new_form(Interpreter& in, const Statement& st) {
    // The whole form is reset even when no table is given.
    hook_cleanup(in.session());
    ProcedureForm& f = in.session().part<ProcedureForm>();
    reset(f);
    f.active = true;
    std::string_view args = trim(st.args);
    // Without arguments this makes a plain new form with no table.
    if (args.empty()) return;
    std::vector<std::string> parts = screen_statements::split_arguments(args);
    if (parts.size() < 3) throw TarvoError(16, std::string(args));
    const std::string name(trim(parts[0]));
    if (name.size() > 10) throw TarvoError(err::kNameTooLong, name);
    const int width = static_cast<int>(leading_number(parts[1], kInt32Low, kInt32High, 16));
    const int heading = static_cast<int>(leading_number(parts[2], kInt32Low, kInt32High, 16));
    vars::Variable* variable = in.variables().find_relation(name);
    // The relation variable must exist and have an open slot.
    if (!variable || !access::session_variables(in).slot(variable->handle))
        throw TarvoError(err::kNotInTable, name);
    const int columns = screen_statements::current_area(in.session()).columns;
    // 80 columns with width 20 and a heading give 4 - 1 = 3 bands; a width of 0 or less gives no
    // band and error 327.
    const int bands = width > 0 ? columns / width - (heading ? 1 : 0) : 0;
    if (bands < 1) throw TarvoError(err::kNoBandFits, std::string(args));
    RecordTable t;
    t.variable = name;
    t.band_width = width;
    t.heading = heading;
    t.bands = bands;
    // The cache is sized to the bands, with empty images until `.br` fills them.
    t.records.assign(static_cast<std::size_t>(bands), 0);
    t.images.assign(static_cast<std::size_t>(bands), {});
    f.table = std::move(t);
}

RecordTable& bound_table(Interpreter& in, int error) {
    ProcedureForm& f = form_of(in);
    // The caller chooses the error raised for a missing or unbound table.
    if (!f.table || !table_variable(in, f)) throw TarvoError(error);
    return *f.table;
}

// `.br n` (n not 0): the bands filled backwards from the end; the last band a
// new record after the last one. `.br 0,r`: band r current.
void place_table(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    RecordTable& t = bound_table(in, err::kNotInTable);
    access::RelationVariable& v = *table_variable(in, f);
    std::vector<std::string> parts = screen_statements::split_arguments(trim(st.args));
    // A single argument containing blanks is split on whitespace, so ".br 0 2" acts like ".br
    // 0,2".
    if (parts.size() == 1 && parts[0].find(' ') != std::string::npos) {
        std::istringstream w(parts[0]);
        parts.clear();
        for (std::string x; w >> x;) parts.push_back(x);
    }
    if (parts.empty()) throw TarvoError(16, std::string(st.args));
    const std::int64_t n = std::atoll(parts[0].c_str());
    // These report the relation's record count and the current band (1-based) as it was before any
    // change.
    in.variables().set_system_number("$strlen", v.file().record_count());
    in.variables().set_system_number("$filerr", t.current + 1);
    if (n != 0) {
        const std::size_t length = v.file().record_length();
        t.records.assign(static_cast<std::size_t>(t.bands), 0);
        // Every band starts as a zero record of the relation's length, which is also the
        // new-record band's image.
        t.images.assign(static_cast<std::size_t>(t.bands), std::vector<std::uint8_t>(length, 0));
        // The records that meet the condition, last first.
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> last;
        // The search runs backward from past the last record and collects at most bands - 1
        // matches, keeping one band for the new record.
        std::int64_t from = static_cast<std::int64_t>(v.file().record_count()) + 1;
        std::vector<std::uint8_t> rec;
        while (static_cast<int>(last.size()) < t.bands - 1) {
            std::uint32_t found = search(in, v, t, from, -1, rec);
            if (found == 0) break;
            last.emplace_back(found, rec);
            from = found;
        }
        // With 5 bands and matches 12, 9, 7, 3 found last first, the reversal puts 3, 7, 9, 12 in
        // bands 0-3 and the new record in band 4, so filled is 5. Two matches give filled 3.
        std::reverse(last.begin(), last.end());
        for (std::size_t b = 0; b < last.size(); ++b) {
            t.records[b] = last[b].first;
            t.images[b] = last[b].second;
        }
        t.filled = static_cast<std::int32_t>(last.size()) + 1;  // and the new record
        enter_band(in, f, t.filled - 1);
        return;
    }
    if (parts.size() < 2) return;
    const std::int64_t r = std::atoll(parts[1].c_str());
    // r is 1-based and -1 means the last filled band; a band out of range is ignored.
    const std::int64_t band = r == -1 ? t.filled : r;
    if (band < 1 || band > t.filled) return;
    enter_band(in, f, static_cast<int>(band - 1));
}

// Refreshes band `b` from the relation.
void refresh_band(Interpreter& in, ProcedureForm& f, int b) {
    RecordTable& t = *f.table;
    access::RelationVariable* v = table_variable(in, f);
    const std::uint32_t n = t.records[static_cast<std::size_t>(b)];
    // The new-record band (number 0), or a missing variable, keeps its image.
    if (!v || n == 0) return;
    std::vector<std::uint8_t> rec(v->file().record_length());
    if (v->file().read(n, rec.data()) >= 0) t.images[static_cast<std::size_t>(b)] = rec;
}

// The screen area of the bands moves by one band width; the freed band is blank.
void scroll_bands(Interpreter& in, ProcedureForm& f, int step) {
    Session& s = in.session();
    if (!s.screen) return;
    const screen_statements::Area a = screen_statements::current_area(s);
    const RecordTable& t = *f.table;
    // The text of all band columns in every area row is read, then written back shifted by one
    // band width.
    const int left = a.left + band_offset(f, 0);
    const int columns = t.bands * t.band_width;
    std::vector<std::string> rows;
    for (int r = 0; r < a.rows; ++r) {
        std::string row = s.screen->read_text(a.top + r, left, columns);
        row.resize(static_cast<std::size_t>(columns), ' ');
        rows.push_back(row);
    }
    for (int r = 0; r < a.rows; ++r) {
        std::string row = rows[static_cast<std::size_t>(r)];
        // A forward step moves the text left and blanks the last band; a backward step moves it
        // right and blanks the first.
        if (step > 0) row = row.substr(static_cast<std::size_t>(t.band_width)) + std::string(t.band_width, ' ');
        else row = std::string(t.band_width, ' ') + row.substr(0, row.size() - static_cast<std::size_t>(t.band_width));
        screen_statements::put_in_area(s, r, band_offset(f, 0), row);
    }
}

void roll(Interpreter& in, ProcedureForm& f, int step) {
    RecordTable& t = *f.table;
    access::RelationVariable* v = table_variable(in, f);
    if (!v) throw TarvoError(err::kNoTable);
    // An empty table has nothing to roll.
    if (t.filled == 0) return;
    // The band being left is read again from the relation, so its image holds the stored record.
    refresh_band(in, f, t.current);
    const int b = t.current + step;
    // A move within the filled bands only changes the band.
    if (b >= 0 && b < t.filled) {
        enter_band(in, f, b);
        in.variables().set_system_flag("$eof", false);
        return;
    }
    std::vector<std::uint8_t> rec;
    const std::uint32_t from = t.records[static_cast<std::size_t>(t.current)];
    // The new record after the last one: nothing follows it, everything precedes it.
    const std::int64_t start = from == 0 ? static_cast<std::int64_t>(v->file().record_count()) + 1 : from;
    const std::uint32_t found = search(in, *v, t, start, step, rec);
    if (found == 0) {
        in.variables().set_system_flag("$eof", true);
        return;
    }
    // Records [4,7,9] with current band 2 and 12 found forward become [7,9,4], then [7,9,12].
    // Backward from band 0 with 2 found, [4,7,9] becomes [9,4,7], then [2,4,7].
    if (step > 0) {
        std::rotate(t.records.begin(), t.records.begin() + 1, t.records.begin() + t.filled);
        std::rotate(t.images.begin(), t.images.begin() + 1, t.images.begin() + t.filled);
    } else {
        std::rotate(t.records.begin(), t.records.begin() + t.filled - 1, t.records.begin() + t.filled);
        std::rotate(t.images.begin(), t.images.begin() + t.filled - 1, t.images.begin() + t.filled);
    }
    t.records[static_cast<std::size_t>(t.current)] = found;
    t.images[static_cast<std::size_t>(t.current)] = rec;
    // The screen is scrolled to match, and entering the band gives the variable the record that
    // was found.
    scroll_bands(in, f, step);
    enter_band(in, f, t.current);
    in.variables().set_system_flag("$eof", false);
}

void roll_statement(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    bound_table(in, err::kNoTable);
    std::string_view sign = trim(st.args);
    // A leading "-" rolls backward; anything else, or nothing, rolls forward.
    roll(in, f, !sign.empty() && sign[0] == '-' ? -1 : 1);
}

void condition_statement(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    RecordTable& t = bound_table(in, err::kNoTable);
    access::RelationVariable& v = *table_variable(in, f);
    const std::string text(trim(st.args));
    // The condition is compiled only so that a faulty one raises its error before replacing the
    // old text; meets compiles it again for each record.
    if (text.find_first_not_of(' ') != std::string::npos) {
        expr::LineCursor cursor{text};
        expr::SelectionOptions o;
        o.relation = v.fields.get();
        o.variables = &in.variables();
        (void)expr::compile_selection(cursor, o);  // a faulty condition is its error, the old one stays
    }
    // A blank text clears the condition.
    t.condition = text;
}

void find_statement(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    RecordTable& t = bound_table(in, err::kNoTableMemory);
    access::RelationVariable& v = *table_variable(in, f);
    std::string_view a = trim(st.args);
    std::string signs;
    // Only "+" and "-" count: the first gives the direction, and a second one restarts from an
    // end, "+" from before record 1 and "-" from after the last.
    for (char c : a)
        if (c == '+' || c == '-') signs += c;
    const int step = !signs.empty() && signs[0] == '-' ? -1 : 1;
    // The search starts from the current band's record when bands are filled, or else from the
    // variable's position; the new-record band counts as past the last record.
    std::int64_t from = t.filled > 0 ? t.records[static_cast<std::size_t>(t.current)] : v.position;
    if (t.filled > 0 && from == 0) from = static_cast<std::int64_t>(v.file().record_count()) + 1;
    if (signs.size() > 1) from = signs[1] == '+' ? 0 : static_cast<std::int64_t>(v.file().record_count()) + 1;
    std::vector<std::uint8_t> rec;
    const std::uint32_t found = search(in, v, t, from, step, rec);
    if (found == 0) {
        in.variables().set_system_flag("$eof", true);
        // When nothing is found, $eof is set and the variable's record is read again from its
        // position.
        if (v.position > 0) {
            std::vector<std::uint8_t> back(v.file().record_length());
            if (v.file().read(v.position, back.data()) >= 0) make_current_record(v, v.position, back);
        }
        return;
    }
    // The record found becomes the variable's record, the bands stay as they are, and $strlen
    // gives its number.
    make_current_record(v, found, rec);
    in.variables().set_system_flag("$eof", false);
    in.variables().set_system_number("$strlen", found);
}

// --- the state file ------------------------------------------------------------

std::string file_name(Interpreter& in, const Statement& st) {
    std::string name(trim(st.args));
    if (name.empty()) throw TarvoError(16);
    // Surrounding quotes are removed; a name the mapper does not map is used as written.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    std::string p = files::path_mapper().to_linux(name);
    return p.empty() ? name : p;
}

void save_state(Interpreter& in, const Statement& st) {
    ProcedureForm& f = form_of(in);
    const std::string path = file_name(in, st);
    const std::string bytes = encode_state(f, in.procedure_name());
    // Writing to a temporary file and renaming it replaces an existing state file only after the
    // whole record has been written and flushed; if the rename fails, the temporary file is
    // removed.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw TarvoError(err::kCannotCreate, std::string(trim(st.args)));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) throw TarvoError(err::kCannotCreate, std::string(trim(st.args)));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw TarvoError(err::kCannotCreate, std::string(trim(st.args)));
    }
}

// Each field's own line must hold a form field and each entry line a `.ba` or
// the field itself, in the procedure that runs now.
bool lines_match(Interpreter& in, const ProcedureForm& f) {
    std::optional<std::vector<std::string>> source = procedure_lines(in);
    // A procedure whose lines cannot be read matches only a form with no fields.
    if (!source) return f.fields.empty();
    std::vector<std::pair<long, std::string>> lines;
    for (std::string& l : *source) lines.emplace_back(static_cast<long>(lines.size()) + 1, std::move(l));
    auto statement_at = [&](long n) -> vocabulary::Match {
        if (n < 1 || n > static_cast<long>(lines.size())) return {};
        return vocabulary::lookup(trim(lines[static_cast<std::size_t>(n - 1)].second));
    };
    for (const FieldEntry& e : f.fields) {
        vocabulary::Match own = statement_at(e.own_line);
        if (!is_form_field(own.group, own.code)) return false;
        if (e.entry_line != e.own_line) {
            vocabulary::Match entry = statement_at(e.entry_line);
            if (entry.group != kGroup || entry.code != code::kLabel) return false;
        }
    }
    const long count = static_cast<long>(lines.size());
    // The end line may be one past the last line, as after a final `.bp`.
    return f.end_line <= count + 1 && f.bi_line <= count && f.bp_line <= count;
}

void load_state(Interpreter& in, const Statement& st) {
    const std::string path = file_name(in, st);
    std::ifstream file(path, std::ios::binary);
    if (!file) throw TarvoError(err::kCannotOpen, std::string(trim(st.args)));
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::optional<ProcedureForm> loaded = decode_state(bytes, in.procedure_name());
    // A record that fails to decode and one whose lines do not match give the same error 44.
    if (!loaded || !lines_match(in, *loaded))
        throw TarvoError(err::kCannotOpen, std::string(trim(st.args)));
    if (loaded->table) {
        // The table is bound again to its variable; its cache is read anew.
        vars::Variable* variable = in.variables().find_relation(loaded->table->variable);
        if (!variable || !access::session_variables(in).slot(variable->handle))
            throw TarvoError(err::kCannotOpen, std::string(trim(st.args)));
        // The cache is sized to the bands and emptied, so the next `.br` must fill it again.
        loaded->table->records.assign(static_cast<std::size_t>(loaded->table->bands), 0);
        loaded->table->images.assign(static_cast<std::size_t>(loaded->table->bands), {});
        loaded->table->filled = 0;
        loaded->table->current = 0;
    }
    // The clean-up is hooked because `.lo` may be the first form statement, and the loaded form
    // replaces the whole form.
    hook_cleanup(in.session());
    in.session().part<ProcedureForm>() = std::move(*loaded);
}

void register_all() {
    using interp::register_executor;
    register_executor(kGroup, code::kSingle, [](Interpreter& in, const Statement& st) { single_field(in, st, false); });
    register_executor(kGroup, code::kWaitingSingle,
                      [](Interpreter& in, const Statement& st) { single_field(in, st, true); });
    register_executor(kGroup, code::kField, [](Interpreter& in, const Statement& st) { form_field(in, st, false); });
    register_executor(kGroup, code::kWaitingField,
                      [](Interpreter& in, const Statement& st) { form_field(in, st, true); });
    register_executor(kGroup, code::kColours, colours);
    // Draw mode and passing stop, and input starts again at field 1, or at none when there are no
    // fields.
    register_executor(kGroup, code::kInput, [](Interpreter& in, const Statement&) {
        ProcedureForm& f = form_of(in);
        f.draw = false;
        f.pass = 0;
        f.current = f.fields.empty() ? 0 : 1;
        f.target = f.current;
    });
    register_executor(kGroup, code::kDraw, [](Interpreter& in, const Statement& st) {
        ProcedureForm& f = form_of(in);
        std::string_view a = trim(st.args);
        if (a.empty()) {
            f.draw = true;
            return;
        }
        // `.dr n` sets the count of fields to pass, with a negative n taken as 0; without an
        // argument it turns on draw mode.
        f.pass = static_cast<std::int32_t>(std::max<std::int64_t>(0, leading_number(a, kInt32Low, kInt32High, 16)));
    });
    register_executor(kGroup, code::kClearChange, [](Interpreter& in, const Statement&) {
        ProcedureForm& f = form_of(in);
        // Clears the since-clear change flag and $eof together.
        f.last.flags &= ~kChangedSinceClear;
        in.variables().set_system_flag("$eof", false);
    });
    register_executor(kGroup, code::kNewForm, new_form);
    register_executor(kGroup, code::kEditKeysEdit, [](Interpreter& in, const Statement&) { form_of(in).waiting_switch = true; });
    register_executor(kGroup, code::kEditKeysEnd, [](Interpreter& in, const Statement&) { form_of(in).waiting_switch = false; });
    register_executor(kGroup, code::kLabel, label_statement);
    register_executor(kGroup, code::kGoToLabel, go_to_label);
    register_executor(kGroup, code::kPlaceTable, place_table);
    register_executor(kGroup, code::kSave, save_state);
    register_executor(kGroup, code::kLoad, load_state);
    register_executor(kGroup, code::kRoll, roll_statement);
    register_executor(kGroup, code::kAt, at_statement);
    register_executor(kGroup, code::kCondition, condition_statement);
    register_executor(kGroup, code::kFind, find_statement);
    register_executor(kGroup, code::kEnd, [](Interpreter& in, const Statement&) { reset(in.session().part<ProcedureForm>()); });
    register_executor(kGroup, code::kReturnPoint, [](Interpreter& in, const Statement&) { return_point(in); });
    register_executor(kGroup, code::kBegin, [](Interpreter& in, const Statement&) { begin(in); });
    register_executor(kGroup, code::kLastResults, [](Interpreter& in, const Statement&) { last_results(in); });
}

}  // namespace

void register_statements() {
    // The function-local static runs register_all only once, however many times install is called.
    static const bool done = (register_all(), true);
    (void)done;
}

void install(RuntimeSetup&) { register_statements(); }

}  // namespace tarvo::procforms
