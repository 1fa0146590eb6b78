/*
 * Runs an editable full-screen table over one relation. run() reads the switches, fits the grid to
 * the screen or the settings' window, opens the relation and its ".grd" layout, builds the rows
 * through refilter() and then dispatches keys until the grid ends through finish(). The rows are
 * either every record in file order (rows_ null) or a list: an index built by the index tool when
 * a visible column sorts, else the records passing the compiled selection line. An edited record
 * lives in edited_ and original_ until store_record() writes it under the file's lock, which
 * moving, conditions and ending all trigger first.
 */
#include "output/grid/grid_browser.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "host/input/clipboard_slots.h"
#include "host/input/edit_field.h"
#include "host/input/private_file.h"
#include "host/menus/grid_main_menu.h"
#include "host/menus/menu_stack.h"
#include "host/menus/popup_menu.h"
#include "host/menus/run_menu_file.h"
#include "host/menus/selection_engine.h"
#include "host/messages/checked_number.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/port/canvas_tips.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/help_request.h"
#include "host/runtime/active_tool_scope.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/startup/function_keys.h"
#include "output/grid/grid_column.h"
#include "output/grid/grid_conditions.h"
#include "output/grid/grid_layout.h"
#include "output/grid/grid_menus.h"
#include "output/grid/grid_print.h"
#include "output/print/list_outputs.h"
#include "output/print/printer_actions.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/structure_fields.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_file.h"
#include "relations/operations/command_runner.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/steps.h"
#include "relations/operations/switch_list.h"
#include "relations/session/session_relations.h"

namespace tarvo::grid {
namespace {

// Key codes the loop tests directly, outside the key table.
constexpr int kEnter = 13, kEsc = 27;
constexpr int kMouseLeft = 423, kMouseRight = 426;  // a press; the place is the host's last mouse event
// Screen attributes: ordinary cells, headings and menu highlights, the current cell, the status
// line and the title.
constexpr int kNormal = 0x70, kHeading = 0x1F, kCurrent = 0x1E, kStatus = 0x30, kTitle = 0x1F;
// Used only in file order; a list of rows reads one record at a time into one_.
constexpr int kPageSize = 256;  // records read around the visible rows
constexpr int kErrorWrite = 47;  // a file of the grid cannot be written
constexpr int kErrorArgument = 57;  // a switch's number that fits nowhere
// The largest value a 32-bit record number takes; the upper bound `na:` is read against.
constexpr std::int64_t kLargestRecord = 0xFFFFFFFFLL;

// The grid key table's defaults (`gird`), by position from 1.
const int kDefaultKeys[] = {328, 336, 338, 339, 331, 333, 318, 27, 319, 9, 315, 329, 329 + 8, 388, 374, 327, 335,
                            375, 373, 321, 356, 366, 276, 278, 20, 21, 316};

// A key's position from 1 in keys_, as key_action returns it; the order must follow kDefaultKeys
// and any grid key table a procedure supplies.
enum KeyAction {
    kUp = 1, kDown, kInsert, kDelete, kLeft, kRight, kEditCell, kEnd, kMainMenu, kNextColumn, kHelp, kPageUp,
    kPageDown, kFirstRow, kLastRow, kFirstColumn, kLastColumn, kFirstRowAlso, kLastRowAlso, kCellMenu,
    kColumnMenuKey, kGridMenuKey, kMark, kUnmark, kMarkAll, kUnmarkAll, kToggleMark,
};

// Turns this file's UTF-8 literals into the internal code page the screen and message boxes take.
std::string u(const char* utf8) { return from_utf8(utf8); }

// A column's sum in the decimal form the statistics show.
std::string sum_text(__int128 sum, int decimals) {
    const bool negative = sum < 0;
    // Digits are produced from the magnitude, the sign added at the end.
    unsigned __int128 a = negative ? static_cast<unsigned __int128>(-sum) : static_cast<unsigned __int128>(sum);
    std::string digits;
    // Built from the lowest digit up; the do-while yields "0" for a sum of zero.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
        a /= 10;
    } while (a);
    // Zeros are padded in until a digit stands before the point: 5 with 2 decimals becomes "005",
    // then "0.05"; -12345 with 2 becomes "-123.45".
    if (decimals > 0) {
        while (static_cast<int>(digits.size()) <= decimals) digits.insert(digits.begin(), '0');
        digits.insert(digits.end() - decimals, '.');
    }
    return (negative ? "-" : "") + digits;
}

// True only for an existing regular file: a folder or a failed stat gives false.
bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An unopenable file reads as an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a parameter file, as the answers a tool reads from it.
std::vector<std::string> answer_lines(const std::string& path) {
    // getline drops the '\n' but keeps any '\r', so lines reach the tool exactly as written.
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Station numbers wrap at 1000: 7 gives "007", 1234 gives "234".
std::string three_digits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", n % 1000);
    return buf;
}

// Digits typed after the decimal point of a number.
int typed_decimals(std::string_view text) {
    // Counts the digits right after the first '.' and stops at the first other character: "12.345"
    // gives 3, "12." gives 0, "1.2e3" gives 1.
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return 0;
    int n = 0;
    for (std::size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++n;
    return n;
}

// Only spaces are trimmed; an all-space string ends empty because find_first_not_of gives npos and
// erase(0, npos) clears it.
std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    std::size_t e = s.find_last_not_of(' ');
    s.erase(e == std::string::npos ? 0 : e + 1);
    return s;
}

// The inner text of a ".se(...)" selection line, for the compiled selection.
std::string selection_inner(const std::string& line) {
    // ".se(a=1)" gives "a=1" and ".se a=1" gives "a=1"; the last ')' is dropped only when the line
    // held ".se(", and any other text comes back trimmed.
    std::string t = trim(line);
    if (t.rfind(".se(", 0) == 0) t = t.substr(4);
    else if (t.rfind(".se ", 0) == 0) t = t.substr(4);
    std::size_t close = t.rfind(')');
    if (close != std::string::npos && line.find(".se(") != std::string::npos) t.erase(close);
    return trim(t);
}

// The whole state of one grid run; run_grid builds one per request, and it keeps references to the
// session and request, which must outlive it.
class Browser {
public:
    Browser(Session& s, const GridRequest& r) : s_(s), request_(r) {}
    // When an error or the end of the run unwinds through the grid, the
    // command's clean-up closes its window.
    ~Browser() {
        // menu_ stays 0 until run() opened the grid's window, so a grid that failed before that
        // closes nothing.
        if (menu_ && std::uncaught_exceptions() == 0) close_menus(s_, 0, menu_);
        // The headings' tips go with the grid.
        if (!tips_.empty()) show_canvas_tips({});
    }
    bool run();
    // The station files of the sorting (parameters, index): gone when the grid ends.
    void remove_work_files() const {
        // The '#' parameter file and the '!' index file refilter() writes when it sorts.
        for (char second : {'#', '!'}) std::remove(station_file(second).c_str());
    }

private:
    // Opening.
    void read_options();
    void open_relation();
    void load_layout();
    void load_menu_texts();
    std::string station_file(char second) const;
    // "PREFIXSSS.bak" (or another extension) in the working directory, SSS the station in three digits.
    std::string station_file_named(const std::string& prefix, const char* extension = ".bak") const;

    // Rows.
    std::uint32_t row_count() const { return rows_ ? static_cast<std::uint32_t>(rows_->size()) : file().record_count(); }
    // With no list, row r (from 0) is record r + 1; with a list it is the number stored at r.
    std::uint32_t record_at(std::uint32_t row) const { return rows_ ? (*rows_)[row] : row + 1; }
    rel::RelationFile& file() const { return *source_.file; }
    const rel::RelationStructure& structure() const { return source_.file->structure(); }
    // May return nullptr; the pointer is into page_ or one_ and is overwritten by the next call.
    const std::uint8_t* record(std::uint32_t row);
    bool refilter();  // false when nothing passes
    bool apply_conditions();
    std::string selection_line() const;
    // Date parts written out as the days they mean, over the years of the field's values.
    std::string expanded(const std::string& text) const;

    // Drawing.
    void draw();
    std::string cell_text(const GridColumn& c, const std::uint8_t* rec) const;
    // A column of numbers (its values align right).
    bool numeric_column(const GridColumn& c) const {
        return std::string_view(field_kind_info(structure().fields[static_cast<std::size_t>(c.field)].kind()).class_name)
                   .starts_with("Numerick");
    }
    std::vector<std::size_t> shown_columns() const;
    int visible_count() const;
    void status();

    // Actions.
    int key_action(int key) const;
    void start_on_handed_record();
    void move_row(long delta);
    void move_column(int delta);
    int popup(PopupKind kind, int column = -1);
    void show_heading_tips(const std::vector<std::size_t>& shown);
    void cell_menu();
    void column_menu();
    void grid_menu();
    void main_menu();
    void run_command_code(int code);
    void condition_from(int how);
    void whole_condition();
    void pick_condition();
    void sort(bool descending);
    void hide_column();
    void hide_columns();
    ChooseResult choose_in_window(const std::string& title, int width, int rows, int flags, const std::string& help,
                                  ItemSource items);
    void insert_column();
    void fix_columns();
    void statistics();
    void minimal_width(bool all);
    std::optional<std::string> typed_heading(int row, int width, const std::string& text);
    void rename_column();
    void retitle();
    void copy_to_clipboard();
    void print_list(bool to_printer);
    void mark(int how);
    void mouse(bool right);
    int column_at(int x, int* border) const;
    bool marked(std::uint32_t rec) const;
    bool any_marked() const { return marks_inverted_ || !marks_.empty(); }
    void edit_cell();
    void new_record();
    bool store_record();
    bool passes_grid_condition();
    void save_layout();
    bool finish();
    void write_selection();

    GridColumn& current_column() { return layout_.columns[static_cast<std::size_t>(col_)]; }

    Session& s_;
    // A reference: the caller's request must live as long as the Browser.
    const GridRequest& request_;
    ops::SwitchSlots options_;
    // nt_ shows deleted records too; "vs" forbids new records unless "nt" is given, and "ak" with
    // it makes the grid read-only.
    bool nt_ = false, read_only_ = false, no_insert_ = false;
    // ne_ bit 1 skips the question about saving the layout and bit 2 ignores the layout file; mn_
    // bit 1 allows the pop-up menus and bit 2 the main menu; et_ below 0 turns marking off and its
    // bit 1 asks before writing the marked records.
    int ne_ = 0, mn_ = 3, et_ = -1;
    // Set by "zp": write_selection() then also filters by the selection line.
    bool zp_ = false;
    ops::Source source_;
    std::string relation_name_, layout_path_;
    GridLayout layout_;
    std::string saved_layout_;  // the layout text as last read or written
    PopupTexts texts_ = builtin_popup_texts();
    std::vector<CanvasTip> tips_;  // the headings' tips the host has
    std::shared_ptr<const std::vector<std::uint32_t>> rows_;  // null: every record in file order
    // The condition last chosen from a column's values; it joins the selection line except while
    // the conditions are negated.
    std::string pick_condition_;
    bool negated_ = false;
    // row_ is the current row's index, top_ the first row drawn; both index the rows, not record
    // numbers.
    std::uint32_t row_ = 0, top_ = 0;
    bool stored_ = false;  // a record was written since the last key
    int col_ = 0, first_col_ = 0;  // indexes into the visible columns
    // data_rows_ leaves the title, heading and status lines and one more row out of the grid's
    // height.
    int data_rows_ = 1, screen_cols_ = 80, screen_rows_ = 25, origin_row_ = 0, origin_col_ = 0;
    int c_ = 8;  // cell width in pixels
    // Key codes by their KeyAction position, from the function key table or kDefaultKeys.
    std::vector<int> keys_;
    // Records read around the visible rows.
    std::uint32_t page_first_ = 0, page_count_ = 0;
    // page_ holds page_count_ records from record page_first_; setting page_count_ to 0 makes the
    // next record() read again, and every place that may change records does so.
    std::vector<std::uint8_t> page_;
    // The buffer record() fills when rows_ is a list.
    std::vector<std::uint8_t> one_;
    // Marking.
    std::set<std::uint32_t> marks_;
    // When true, marks_ lists the records that are not marked: marking all clears the set and sets
    // this, so no list of every record is built.
    bool marks_inverted_ = false;
    // Editing.
    std::vector<std::uint8_t> edited_, original_;
    // The record number edited_ belongs to; for a new record it is the record count plus one.
    std::uint32_t edited_record_ = 0;
    // edited_ holds a change not yet written, or a new record not yet appended.
    bool changed_ = false;
    bool closing_ = false;  // the window was closed while a cell was typed into: the grid ends
    bool entering_ = false;  // a new record ("VST") in place of the current row
    int clicked_row_ = -1, clicked_column_ = -1;  // the cell a right click opened a menu at (grid coordinates)
    // The window id open_menu returned for the grid; 0 while none is open.
    int menu_ = 0;
    std::unique_ptr<expr::StructureFields> initial_fields_;  // the compiled initial selection reads through them
    // Compiled only with "po" and an initial selection; store_record() refuses any record it
    // rejects.
    std::unique_ptr<ops::CompiledSelection> initial_;
    mutable std::map<int, std::pair<int, int>> years_;  // field -> first and last year of its values
};

// '#' and '!' give "###SSS.bak" and "#!#SSS.bak", '_' gives "##_SSS.bak": for station 12 and '#',
// "###012.bak".
std::string Browser::station_file(char second) const {
    const MessageSettings& m = s_.part<MessageSettings>();
    std::string name = std::string("#") + second + "#" + three_digits(m.station) + ".bak";
    if (second == '_') name = "##_" + three_digits(m.station) + ".bak";
    return working_file(m, name);
}

// The prefix "##$" with station 12 gives "##$012.bak" in the working directory.
std::string Browser::station_file_named(const std::string& prefix, const char* extension) const {
    const MessageSettings& m = s_.part<MessageSettings>();
    return working_file(m, prefix + three_digits(m.station) + extension);
}

void Browser::read_options() {
    // The switch list is parsed only when given; without it every switch below takes its default.
    if (!request_.switches.empty()) options_ = ops::read_switch_list(request_.switches, kOptionTable);
    auto has = [&](const char* code) { return options_.has(code, kOptionTable); };
    // A switch's number is read with leading_number in the int32 range, so a number that fits
    // nowhere ends the command with error 57 before the screen is taken; a switch given without a
    // value takes the fallback.
    auto value = [&](const char* code, int fallback) {
        auto v = options_.value(code, kOptionTable);
        if (!v || v->empty()) return fallback;
        return static_cast<int>(leading_number(*v, kInt32Low, kInt32High, kErrorArgument));
    };
    nt_ = has("nt");
    no_insert_ = has("vs") && !nt_;
    read_only_ = no_insert_ && has("ak");
    // "ne" alone means 3 and is 0 when absent; "mn" is 3 either way unless a number is given; "et"
    // alone means 1 and is -1 when absent.
    ne_ = has("ne") ? value("ne", 3) : 0;
    mn_ = has("mn") ? value("mn", 3) : 3;
    et_ = has("et") ? value("et", 1) : -1;
    zp_ = has("zp");
    // The handed record number is checked before the grid takes the screen.
    if (auto na = options_.value("na", kOptionTable); has("na") && na && !na->empty())
        leading_number(*na, kInt32Low, kLargestRecord, kErrorArgument);
}

// The request names "relation[*][,layout]": "stock*,view" opens "stock.rda" with layout
// "view.grd", and with no layout "data/stock.rda" takes "data/stock.grd".
void Browser::open_relation() {
    std::string spec = request_.relation;
    std::string layout_name;
    if (std::size_t comma = spec.find(','); comma != std::string::npos) {
        layout_name = trim(spec.substr(comma + 1));
        spec = trim(spec.substr(0, comma));
    }
    spec = trim(spec);
    if (!spec.empty() && spec.back() == '*') spec = spec.substr(0, spec.size() - 1) + ".rda";
    relation_name_ = spec;
    // A name ending in ".xml" is an XML relation: not browsed, and not opened.
    auto xml = [](const std::string& name) {
        return name.size() > 4 && (name.compare(name.size() - 4, 4, ".xml") == 0 || name.compare(name.size() - 4, 4, ".XML") == 0);
    };
    // Checked on the typed name and again on the opened file's path, which can differ from it.
    if (xml(spec)) {
        message_box(s_, u("POZOR!"), u("XMLRDA neumim!"), 2, 1);
        throw ops::CommandDropped{};
    }
    rel::RelationContext& ctx = rel::session_relations(s_).context();
    source_ = ops::open_source(spec, ctx);
    // A source that brings its own order is refused with error 44.
    if (source_.order) throw TarvoError(44, spec);
    if (xml(file().path())) {
        message_box(s_, u("POZOR!"), u("XMLRDA neumim!"), 2, 1);
        throw ops::CommandDropped{};
    }
    if (layout_name.empty()) {
        std::string path = file().path();
        std::size_t slash = path.find_last_of('/');
        std::size_t dot = path.find_last_of('.');
        // Only a dot after the last slash is an extension: "my.dir/stock" keeps its name and
        // becomes "my.dir/stock.grd".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
        layout_path_ = path + ".grd";
    } else {
        layout_path_ = layout_name;
        if (layout_path_.find('.') == std::string::npos) layout_path_ += ".grd";
    }
}

// A layout file is read unless ne_ has bit 2; an unreadable one or one with no columns gives the
// default columns titled by the relation's name.
void Browser::load_layout() {
    const int max_chars = std::max(screen_cols_ - 5, 1);
    std::optional<GridLayout> read;
    if (!(ne_ & 2) && is_file(layout_path_)) {
        std::string text = read_file(layout_path_);
        read = read_layout(text, structure(), c_);
        if (read) saved_layout_ = text;
    }
    if (read && !read->columns.empty()) {
        layout_ = std::move(*read);
    } else {
        layout_.columns = default_columns(structure(), c_, max_chars);
        layout_.title = relation_name_;
    }
    layout_.relation = relation_name_;
    // The request's initial selection, window line and colour line override what the file says.
    if (!request_.initial_selection.empty()) layout_.selection = request_.initial_selection;
    if (!request_.window_line.empty()) read_window_line(request_.window_line, layout_);
    // A colour line is taken only when it begins with '{' and has at least three characters.
    if (request_.colour_line.size() >= 3 && request_.colour_line[0] == '{') layout_.colours = request_.colour_line;
    // Widths are clamped to 1 through the grid's width less 5: on 80 columns no column is wider
    // than 75.
    for (GridColumn& c : layout_.columns) c.char_width = std::max(std::min(c.char_width, max_chars), 1);
    // A layout whose every column is hidden shows them all again.
    if (visible_count() == 0)
        for (GridColumn& c : layout_.columns) c.flags |= kVisible;
    // With no file read, the defaults' written form is the baseline, so finish() asks nothing
    // about a layout left untouched.
    if (saved_layout_.empty()) saved_layout_ = write_layout(layout_, structure(), c_);
}

// The settings' texts file or "grd4", looked for on the procedure path and then in the working
// directory; when neither has it the built-in texts stay.
void Browser::load_menu_texts() {
    const GridSettings* settings = s_.find_part<GridSettings>();
    std::string name = settings && !settings->texts_file.empty() ? settings->texts_file : std::string("grd4");
    const MessageSettings& m = s_.part<MessageSettings>();
    std::string path = m.find_procedure_file ? m.find_procedure_file(name) : std::string();
    if (path.empty()) path = working_file(m, name);
    if (!is_file(path)) return;
    apply_menu_texts(read_file(path), texts_);
}

std::string Browser::selection_line() const {
    // Date parts are expanded before the column conditions join the request's selection, the grid
    // condition and the pick condition; an empty result means no condition at all.
    std::string columns = expanded(joined_column_conditions(layout_.columns));
    // "Negace podmínek" turns the column conditions around, as the printed table does.
    if (negated_ && !columns.empty()) columns = "!(" + columns + ")";
    return index_selection_line(layout_.selection, negated_ ? std::string() : pick_condition_, layout_.grid_condition, columns);
}

std::string Browser::expanded(const std::string& text) const {
    // Only text with a ':' can hold a date part, so other text is returned unread.
    if (text.find(':') == std::string::npos) return text;
    // The years of a field are found by one pass over all its records on first use and kept in
    // years_; a field with no year above 0 takes 2000 to 2000.
    return expand_date_parts(text, structure(), [this](int field) {
        auto it = years_.find(field);
        if (it != years_.end()) return it->second;
        const rel::FieldDescriptor& f = structure().fields[static_cast<std::size_t>(field)];
        int first = 9999, last = 0;
        ops::SourceCursor cursor(file(), nullptr);
        while (const std::uint8_t* rec = cursor.next()) {
            auto d = rel::get_date(f, rec);
            if (!d || d->year <= 0) continue;
            first = std::min(first, d->year);
            last = std::max(last, d->year);
        }
        if (last == 0) first = last = 2000;
        return years_[field] = {first, last};
    });
}

// Rebuilds the rows for the current conditions and sorting and drops the page, since row numbers
// may now mean other records.
bool Browser::refilter() {
    page_count_ = 0;
    // Only visible columns sort, as only they filter.
    bool sorting = std::any_of(layout_.columns.begin(), layout_.columns.end(),
                               [](const GridColumn& c) { return c.visible() && c.sort_priority() > 0; });
    const std::string line = selection_line();
    const bool conditions = !line.empty();
    if (sorting) {
        // The index tool orders (and selects) the records; its parameters go
        // through a private file of the station, read back as plain answers.
        std::string parameters = station_file('#');
        std::string index = station_file('!');
        // Both files serve this one sort only (a folder of either name is no file of ours).
        struct Remove {
            std::vector<std::string> paths;
            ~Remove() {
                for (const std::string& p : paths) ::unlink(p.c_str());
            }
        } remove{{parameters, index}};
        // The answers, one a line: the relation, the index file, the sort key and the selection
        // line.
        std::string text = relation_name_ + "\n" + index + "\n" + sort_key_line(layout_.columns, structure()) +
                           "\n" + line + "\n";
        // Answers that did not reach the file would be read from an older one.
        if (!replace_private_file(parameters, text)) throw TarvoError(kErrorWrite, parameters);
        ops::ListAnswers list(answer_lines(parameters));
        print::CallbackOutput out([](std::string_view) {});
        ops::CommandEnvironment env;
        env.relations = &rel::session_relations(s_).context();
        env.output = &out;
        env.note_indexes = false;  // browsing leaves the relation as it was
        show_message(s_, u("Třídím..."));
        // Command 30 builds the index; its messages go to an output that drops them, with a
        // message of its own shown meanwhile.
        ops::run_command(30, list, env);
        clear_message(s_);
        // The record numbers are copied out of the index before its file is removed.
        auto order = std::make_shared<std::vector<std::uint32_t>>(rel::IndexFile::open(index, *env.relations)->record_numbers());
        // Deleted records are passed over (the index may list them).
        if (!nt_) {
            std::vector<std::uint8_t> rec(file().record_length());
            // A record that cannot be read is dropped as a deleted one is.
            std::erase_if(*order, [&](std::uint32_t n) { return file().read(n, rec.data()) == -1 || rel::record_deleted(file().structure(), rec.data()); });
        }
        rows_ = std::move(order);
    } else if (conditions) {
        // Without sorting, the selection is compiled once and one pass keeps the numbers of the
        // passing records, live ones only unless nt_, in file order.
        expr::StructureFields fields(structure());
        ops::CompiledSelection select(fields, line);
        auto list = std::make_shared<std::vector<std::uint32_t>>();
        ops::SourceCursor cursor(file(), nullptr);
        std::uint32_t n = 0;
        while (const std::uint8_t* rec = cursor.next(&n))
            if ((nt_ || !rel::record_deleted(file().structure(), rec)) && select(rec)) list->push_back(n);
        rows_ = std::move(list);
    } else {
        // No sort and no condition: every record, deleted ones too, in file order.
        rows_.reset();
    }
    // No rows counts as passing only for an empty file with no conditions; with conditions it
    // returns false, and row_ is kept inside the new rows otherwise.
    if (row_count() == 0) return file().record_count() == 0 && !conditions;
    row_ = std::min(row_, row_count() - 1);
    return true;
}

bool Browser::apply_conditions() {
    // A change in edited_ would otherwise be matched against rows that no longer hold its record.
    store_record();  // a changed record is stored before the rows are read again
    try {
        // A compile or read error is shown and false returned with the conditions as they are;
        // only a condition nothing passes clears them all.
        if (refilter()) return true;
    } catch (const std::exception& e) {
        show_error(s_, {}, e.what());
        return false;
    }
    message_box(s_, u("Chyba!"), u("Žádná věta podmínce v GRD nevyhovuje!"), 4, 1);
    // Every condition goes, the Tarvo one too: the grid shows all records again.
    for (GridColumn& c : layout_.columns) c.condition.clear();
    negated_ = false;
    pick_condition_.clear();
    layout_.grid_condition.clear();
    refilter();
    return false;
}

// In file order a page of 256 records is read around the row, half of it before: record 1000 reads
// from 872, record 50 from 1; beyond what read_block delivered the result is nullptr.
const std::uint8_t* Browser::record(std::uint32_t row) {
    const std::uint32_t length = file().record_length();
    if (!rows_) {
        std::uint32_t n = row + 1;
        if (n < page_first_ || n >= page_first_ + page_count_) {
            page_first_ = n > kPageSize / 2 ? n - kPageSize / 2 : 1;
            page_.resize(static_cast<std::size_t>(kPageSize) * length);
            page_count_ = file().read_block(page_first_, kPageSize, page_.data());
        }
        if (n < page_first_ || n >= page_first_ + page_count_) return nullptr;
        return page_.data() + static_cast<std::size_t>(n - page_first_) * length;
    }
    one_.resize(length);
    if (file().read(record_at(row), one_.data()) == -1) return nullptr;
    return one_.data();
}

// The visible columns are always the first ones of layout_.columns, since hiding moves a column to
// the end; the fixed ones come first, then columns from first_col_ while they fit.
std::vector<std::size_t> Browser::shown_columns() const {
    std::vector<std::size_t> out;
    int width = 1;
    const int visible = visible_count();
    const int fixed = std::min(layout_.fixed, visible);
    for (int i = 0; i < fixed; ++i) {
        out.push_back(static_cast<std::size_t>(i));
        width += layout_.columns[static_cast<std::size_t>(i)].char_width + 1;
    }
    for (int i = std::max(first_col_, fixed); i < visible; ++i) {
        int w = layout_.columns[static_cast<std::size_t>(i)].char_width + 1;
        // Width counts the mark column and one separator per cell; at least one scrolling column
        // is taken even when too wide. On 80 columns, widths 30, 30, 30 give 1 + 31 + 31 = 63, and
        // the third would reach 94, so two show.
        if (width + w > screen_cols_ && !out.empty() && static_cast<int>(out.size()) > fixed) break;
        out.push_back(static_cast<std::size_t>(i));
        width += w;
    }
    return out;
}

int Browser::visible_count() const {
    return static_cast<int>(std::count_if(layout_.columns.begin(), layout_.columns.end(),
                                          [](const GridColumn& c) { return c.visible(); }));
}

std::string Browser::cell_text(const GridColumn& c, const std::uint8_t* rec) const {
    // No record draws an empty cell; a value format_field cannot read draws "?".
    if (!rec) return {};
    const rel::FieldDescriptor& f = structure().fields[static_cast<std::size_t>(c.field)];
    try {
        return rel::format_field(structure(), f, rec);
    } catch (const std::exception&) {
        return "?";
    }
}

// Draws the title, headings, rows and status line in one update, laying cells out from x = 1 with
// a separator after each; position 0 of a row is its mark.
void Browser::draw() {
    TextScreen* screen = s_.screen;
    if (!screen) return;
    const int ch = screen->cell_height10(), cw = screen->cell_width10();
    auto put = [&](int row, int col, int attr, std::string text) {
        if (col >= screen_cols_) return;
        if (static_cast<int>(text.size()) > screen_cols_ - col) text.resize(static_cast<std::size_t>(screen_cols_ - col));
        screen->put_text((origin_row_ + row) * ch, (origin_col_ + col) * cw, attr, text);
    };
    screen->begin_update();
    // The title and the row indicator.
    std::string title(static_cast<std::size_t>(screen_cols_), ' ');
    // The title keeps 16 characters free for the indicator at the right.
    std::string t = layout_.title.substr(0, static_cast<std::size_t>(std::max(screen_cols_ - 16, 0)));
    title.replace(1, t.size(), t);
    // "VST" with the number the new record will take, else "OPR" with the current row's record
    // number, or the count plus one when there are no rows.
    std::string indicator = entering_ ? "VST " + std::to_string(file().record_count() + 1)
                                      : "OPR " + std::to_string(row_count() ? record_at(row_) : file().record_count() + 1);
    if (row_count() && marked(record_at(row_))) indicator = "*" + indicator;
    if (static_cast<int>(indicator.size()) < screen_cols_)
        title.replace(static_cast<std::size_t>(screen_cols_) - indicator.size() - 1, indicator.size(), indicator);
    put(0, 0, kTitle, title);
    // Headings. Columns are parted by the screen's vertical line.
    const int bar = from_unicode(U'\u2502');
    const char separator = bar > 0 ? static_cast<char>(bar) : '|';
    const std::vector<std::size_t> shown = shown_columns();
    std::string heading(static_cast<std::size_t>(screen_cols_), ' ');
    int x = 1;
    for (std::size_t i : shown) {
        const GridColumn& c = layout_.columns[i];
        std::string h = c.heading.empty() ? structure().fields[static_cast<std::size_t>(c.field)].name : c.heading;
        // '=' before a heading marks a condition; '+n' or '-n' after it gives the sort direction
        // and priority.
        if (!c.condition.empty()) h = "=" + h;
        if (c.sort_priority()) h += (c.descending() ? "-" : "+") + std::to_string(c.sort_priority());
        h.resize(static_cast<std::size_t>(c.char_width), ' ');
        // A heading past the right edge is cut; x runs on so later cells stay aligned.
        if (x < screen_cols_) heading.replace(static_cast<std::size_t>(x), std::min<std::size_t>(h.size(), heading.size() - x), h.substr(0, heading.size() - x));
        x += c.char_width;
        if (x < screen_cols_) heading[static_cast<std::size_t>(x)] = separator;
        ++x;
    }
    put(1, 0, kHeading, heading);
    show_heading_tips(shown);
    // Rows.
    const std::uint32_t count = row_count();
    for (int r = 0; r < data_rows_; ++r) {
        std::uint32_t row = top_ + static_cast<std::uint32_t>(r);
        std::string line(static_cast<std::size_t>(screen_cols_), ' ');
        const std::uint8_t* rec = row < count ? record(row) : nullptr;
        if (rec) {
            std::uint32_t n = record_at(row);
            // The edited copy stands in for the stored record, so changes show before they are
            // written.
            if ((changed_ && n == edited_record_ && !entering_) || (entering_ && row == row_)) rec = edited_.data();
            // '*' marks a marked record and 'x' a deleted one; '+' and '~' below take precedence
            // on the current row.
            line[0] = marked(n) ? '*' : rel::record_deleted(file().structure(), rec) ? 'x' : ' ';
            // The row being edited: '+' a new record, '~' changes not stored yet.
            if (row == row_ && entering_) line[0] = '+';
            else if (row == row_ && changed_ && n == edited_record_) line[0] = '~';
            int px = 1;
            for (std::size_t i : shown) {
                const GridColumn& c = layout_.columns[i];
                std::string v = cell_text(c, rec);
                if (numeric_column(c)) {
                    // Numbers stand at the right edge of their cells, so their digits line up.
                    v = trim(v);
                    if (static_cast<int>(v.size()) < c.char_width)
                        v.insert(0, static_cast<std::size_t>(c.char_width) - v.size(), ' ');
                }
                v.resize(static_cast<std::size_t>(c.char_width), ' ');
                if (px < screen_cols_) line.replace(static_cast<std::size_t>(px), std::min<std::size_t>(v.size(), line.size() - px), v.substr(0, line.size() - px));
                px += c.char_width;
                if (px < screen_cols_) line[static_cast<std::size_t>(px)] = separator;
                ++px;
            }
        }
        put(2 + r, 0, kNormal, line);
        // The current cell is drawn again over the row in its own attribute and the cursor set at
        // its start.
        if (rec && row == row_) {
            // The current cell.
            int px = 1;
            for (std::size_t i : shown) {
                const GridColumn& c = layout_.columns[i];
                if (static_cast<int>(i) == col_) {
                    put(2 + r, px, kCurrent, line.substr(static_cast<std::size_t>(std::min(px, screen_cols_)),
                                                          static_cast<std::size_t>(c.char_width)));
                    screen->set_cursor(origin_row_ + 2 + r, origin_col_ + px);
                }
                px += c.char_width + 1;
            }
        }
    }
    status();
    screen->end_update();
}

// Each visible heading shows its column's tip while the pointer rests on it.
void Browser::show_heading_tips(const std::vector<std::size_t>& shown) {
    // Rectangles are in the screen's tenths; the host gets the tips only when they differ from the
    // last ones sent, so a plain redraw sends nothing.
    if (!s_.host || !s_.screen) return;
    const int ch = s_.screen->cell_height10(), cw = s_.screen->cell_width10();
    std::vector<CanvasTip> tips;
    int x = 1;
    for (std::size_t i : shown) {
        if (x >= screen_cols_) break;
        const GridColumn& c = layout_.columns[i];
        CanvasTip tip;
        tip.left10 = (origin_col_ + x) * cw;
        tip.right10 = (origin_col_ + std::min(x + c.char_width, screen_cols_)) * cw;
        tip.top10 = (origin_row_ + 1) * ch;
        tip.bottom10 = tip.top10 + ch;
        for (const std::string& line : column_tip(structure(), c, negated_))
            tip.text += (tip.text.empty() ? "" : "\r\n") + to_utf8(line);
        tips.push_back(std::move(tip));
        x += c.char_width + 1;
    }
    if (tips == tips_) return;
    tips_ = std::move(tips);
    show_canvas_tips(tips_);
}

void Browser::status() {
    TextScreen* screen = s_.screen;
    if (!screen) return;
    // "Vyhovuje" is shown only when a list of rows exists and a condition is in force; a sort
    // alone still counts as "V tabulce".
    const bool conditions = rows_ != nullptr && !selection_line().empty();
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s  %8u ", conditions ? "Vyhovuje" : "V tabulce", row_count());
    std::string line = std::string(buf) + u("řádků");
    // With marks inverted the count is not known, so '*' stands for it.
    if (any_marked()) line += u("   označeno: ") + (marks_inverted_ ? std::string("*") : std::to_string(marks_.size()));
    // The current column's tip follows when there is room.
    if (col_ < static_cast<int>(layout_.columns.size())) {
        std::string tip;
        for (const std::string& item : column_tip(structure(), layout_.columns[static_cast<std::size_t>(col_)], negated_))
            tip += (tip.empty() ? "" : "  ") + item;
        // The tip is added only when the whole of it fits in the line.
        if (static_cast<int>(line.size() + tip.size()) + 3 <= screen_cols_) line += "   " + tip;
    }
    line.resize(static_cast<std::size_t>(screen_cols_), ' ');
    screen->put_text((origin_row_ + 2 + data_rows_) * screen->cell_height10(), origin_col_ * screen->cell_width10(),
                     kStatus, line);
}

int Browser::key_action(int key) const {
    // The position from 1 of the first entry equal to key; a 0 key never matches and 0 means no
    // action. With the default table, 328 gives 1, kUp.
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key && key != 0) return static_cast<int>(i) + 1;
    return 0;
}

// `na:N`: the first display starts on record N when it is among the rows
// (otherwise, and without a number, on the first row).
void Browser::start_on_handed_record() {
    if (!options_.has("na", kOptionTable)) return;
    auto v = options_.value("na", kOptionTable);
    const std::int64_t n = v && !v->empty() ? leading_number(*v, kInt32Low, kLargestRecord, kErrorArgument) : 0;
    // A missing, empty or non-positive number leaves the grid on its first row.
    if (n <= 0) return;
    const auto record = static_cast<std::uint32_t>(n);
    if (!rows_) {
        if (record > file().record_count()) return;
        row_ = record - 1;
    } else {
        auto at = std::find(rows_->begin(), rows_->end(), record);
        if (at == rows_->end()) return;
        row_ = static_cast<std::uint32_t>(at - rows_->begin());
    }
    const auto page = static_cast<std::uint32_t>(data_rows_);
    // The record's row goes to the bottom of the first page: row 30 with 21 data rows gives top
    // 10.
    top_ = row_ >= page ? row_ - page + 1 : 0;
}

void Browser::move_row(long delta) {
    // A pending change is stored first; a new record stored here adds a row, so the count is read
    // after it.
    if (!store_record()) return;
    const std::uint32_t count = row_count();  // a new record may have come
    if (count == 0) return;
    long r = static_cast<long>(row_) + delta;
    // Deltas of a whole count reach the first or last row: count 50, row 3 and delta -10 give row
    // 0.
    row_ = static_cast<std::uint32_t>(std::clamp<long>(r, 0, static_cast<long>(count) - 1));
    if (row_ < top_) top_ = row_;
    // top_ moves just enough to keep row_ among the data rows.
    if (row_ >= top_ + static_cast<std::uint32_t>(data_rows_)) top_ = row_ - static_cast<std::uint32_t>(data_rows_) + 1;
}

void Browser::move_column(int delta) {
    const int visible = visible_count();
    if (visible == 0) return;
    int c = std::clamp(col_ + delta, 0, visible - 1);
    // With "sk" a column flagged skipped is passed over in the direction of the move, but the
    // first and last columns are always reached.
    if (options_.has("sk", kOptionTable)) {
        int step = delta >= 0 ? 1 : -1;
        while (c > 0 && c < visible - 1 && (layout_.columns[static_cast<std::size_t>(c)].flags & kSkipped)) c += step;
    }
    col_ = c;
    const int fixed = std::min(layout_.fixed, visible);
    // A fixed column is always shown, so nothing scrolls.
    if (col_ < fixed) return;
    if (col_ < first_col_) first_col_ = col_;
    // Each pass rebuilds the shown columns and scrolls one further until col_ is among them or
    // first_col_ reaches it.
    for (;;) {
        std::vector<std::size_t> shown = shown_columns();
        if (std::find(shown.begin(), shown.end(), static_cast<std::size_t>(col_)) != shown.end()) break;
        if (first_col_ >= col_) break;
        ++first_col_;
    }
}

// Returns the chosen item's number in the texts, not its place in the menu, or 0 for escape or any
// result out of range.
int Browser::popup(PopupKind kind, int column) {
    PopupMenu menu;
    const auto& order = texts_.order[kind];
    for (int n : order) {
        std::string text = texts_.texts[kind][static_cast<std::size_t>(n - 1)];
        // The column menu's item 11 ends in '-' when the column is summed in print and '+' when
        // not, so its text shows what choosing it will do.
        if (kind == kColumnMenu && n == 11 && column >= 0 && !text.empty())
            text.back() = (layout_.columns[static_cast<std::size_t>(column)].flags & kSumInPrint) ? '-' : '+';
        menu.items.push_back(text);
    }
    // Opened by a click: below and right of the pointer; by a key: at the current row.
    const int row = clicked_row_ >= 0 ? clicked_row_ + 1 : 2 + static_cast<int>(row_ - top_);
    const int left = clicked_column_ >= 0 ? clicked_column_ : 2;
    menu.top = std::min(origin_row_ + row, std::max(screen_rows_ - static_cast<int>(order.size()) - 3, 0));
    menu.left = std::min(origin_col_ + left, std::max(screen_cols_ - 40, 0));
    menu.colours.normal = kNormal;
    menu.colours.highlighted = kHeading;
    menu.return_keys = false;
    ChooseResult r = popup_menu(s_, menu);
    if (r.item < 1 || r.item > static_cast<int>(order.size())) return 0;
    return order[static_cast<std::size_t>(r.item - 1)];
}

// The codes the menu tables, a compiled menu and the procedure's key commands give; each that
// changes a condition or sort rereads the rows through apply_conditions(), and any other code does
// nothing.
void Browser::run_command_code(int code) {
    const int group = code / 100, item = code % 100;
    switch (code) {
    // 103 drops every sort and 207 the current column's.
    case 103: reset_all_sorts(layout_.columns); apply_conditions(); return;
    case 207: reset_sort(layout_.columns, static_cast<std::size_t>(col_)); apply_conditions(); return;
    case 202: sort(false); return;
    case 203: sort(true); return;
    case 102:
        // 102 clears the column conditions and the negation but keeps the grid and pick
        // conditions.
        for (GridColumn& c : layout_.columns) c.condition.clear();
        negated_ = false;
        apply_conditions();
        return;
    // 108 turns the negation around; selection_line() then leaves the pick condition out.
    case 108: negated_ = !negated_; apply_conditions(); return;
    case 206: current_column().condition.clear(); apply_conditions(); return;
    case 210:
        if (!current_column().condition.empty()) {
            current_column().condition = negate_condition(current_column().condition);
            apply_conditions();
        }
        return;
    case 301: condition_from(1); return;
    case 302: condition_from(2); return;
    case 303: condition_from(3); return;
    case 306: pick_condition(); return;
    case 307: whole_condition(); return;
    case 308: layout_.grid_condition.clear(); pick_condition_.clear(); apply_conditions(); return;
    case 110: minimal_width(true); return;
    case 201: rename_column(); return;
    case 107: fix_columns(); return;
    case 109: hide_columns(); return;
    case 204: hide_column(); return;
    case 205: insert_column(); return;
    case 208: statistics(); return;
    case 209: minimal_width(false); return;
    // 211 and 401 set summing in print, 402 clears it.
    case 211: case 401: current_column().flags |= kSumInPrint; return;
    case 402: current_column().flags &= static_cast<std::uint16_t>(~kSumInPrint); return;
    case 104: copy_to_clipboard(); return;
    case 101: retitle(); return;
    case 111: save_layout(); return;
    case 105: print_list(false); return;
    case 106: print_list(true); return;
    case 403: case 404: {
        // The print engine's pick list and graphic print screen.
        const print::PrinterActions* actions = s_.find_part<print::PrinterActions>();
        // 403 the printer pick list, 404 the print screen; a missing action or a failed print
        // screen gives a message, and the grid is drawn again since either may cover it.
        const auto& action = !actions ? nullptr : code == 403 ? actions->choose_printer : actions->print_screen;
        if (!action || (!action() && code == 404)) show_message(s_, u("Tisk z GRD není k dispozici"));
        draw();
        return;
    }
    default: break;
    }
    (void)group;
    (void)item;
}

void Browser::cell_menu() {
    // Item n maps through kCodes, index 0 unused; any item past 7 does nothing.
    static const int kCodes[] = {0, 301, 302, 303, 206, 207, 306, 307};
    int n = popup(kConditionMenu);
    if (n > 0 && n <= 7) run_command_code(kCodes[n]);
}

void Browser::column_menu() {
    static const int kCodes[] = {0, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 0};
    int n = popup(kColumnMenu, col_);
    // Item 11 toggles the sum flag directly, so the '+' or '-' popup() shows flips with it.
    if (n == 11) {
        current_column().flags ^= kSumInPrint;
        return;
    }
    if (n > 0 && n <= 10) run_command_code(kCodes[n]);
}

void Browser::grid_menu() {
    static const int kCodes[] = {0, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111};
    int n = popup(kGridMenu);
    if (n > 0 && n <= 11) run_command_code(kCodes[n]);
}

void Browser::main_menu() {
    // A compiled menu: the one `.grdmen(` named, else "grdmen" on the search
    // path; its command starts with the four-digit code.
    std::string path = s_.part<GridMainMenu>().file;
    const MessageSettings& m = s_.part<MessageSettings>();
    if (path.empty() && m.find_procedure_file) path = m.find_procedure_file("grdmen.xmn");
    if (!path.empty() && is_file(path)) {
        std::optional<std::string> command = run_menu_file(s_, path);
        if (!command) return;
        std::string c = trim(*command);
        // The command must start with four digits: "0202 ..." runs code 202.
        if (c.size() < 4 || !std::all_of(c.begin(), c.begin() + 4, [](char ch) { return ch >= '0' && ch <= '9'; }))
            return;
        const int code = std::atoi(c.substr(0, 4).c_str());
        // 400 ends the grid: CommandDropped reaches run(), which finishes as End does.
        if (code == 400) throw ops::CommandDropped{};
        run_command_code(code);
        return;
    }
    // The built-in main menu: a group, then one of its items.
    std::vector<MainMenuGroup> groups = builtin_main_menu();
    // The built-in menu has two levels; escape at either returns with nothing done.
    PopupMenu first;
    for (const auto& g : groups) first.items.push_back(g.title);
    first.top = origin_row_ + 1;
    first.left = origin_col_ + 1;
    first.colours.normal = kNormal;
    first.colours.highlighted = kHeading;
    first.return_keys = false;
    ChooseResult g = popup_menu(s_, first);
    if (g.item < 1) return;
    const MainMenuGroup& group = groups[static_cast<std::size_t>(g.item - 1)];
    PopupMenu second;
    for (const auto& [code, text] : group.items) second.items.push_back(text);
    second.top = origin_row_ + 2;
    second.left = origin_col_ + 4;
    second.colours = first.colours;
    second.return_keys = false;
    ChooseResult item = popup_menu(s_, second);
    if (item.item < 1) return;
    int code = group.items[static_cast<std::size_t>(item.item - 1)].first;
    if (code == 400) throw ops::CommandDropped{};  // ends the grid (caught by run())
    run_command_code(code);
}

// The value for a condition: the current cell's text, a part of it, or typed.
void Browser::condition_from(int how) {
    // how 1 takes the cell, 2 a part of it marked in the editor, 3 a typed value; then come the
    // operator, a trial compile and the combination, and escape at any step leaves the conditions
    // as they were.
    if (row_count() == 0) return;
    GridColumn& col = current_column();
    const rel::FieldDescriptor& f = structure().fields[static_cast<std::size_t>(col.field)];
    const int kind = f.kind();
    const FieldKindInfo info = field_kind_info(kind);
    std::string cell = cell_text(col, record(row_));
    std::string value;
    int qualifier = 0;
    if (how == 1) {
        value = cell;
        // For kinds with an equality menu the cell is cut to the column's width.
        if (info.equality_menu && static_cast<int>(value.size()) > col.char_width)
            value.resize(static_cast<std::size_t>(col.char_width));
    } else {
        // "Označit podřetězec": the cell in the line editor; what is left of
        // it is the marked part. "Zadat hodnotu": a 38-character line.
        MenuWindowRequest window;
        window.height = 1;
        window.width = how == 3 ? 38 : std::max(col.char_width, 10);
        window.top = std::max(screen_rows_ / 2 - 1, 1);
        window.left = std::max((screen_cols_ - window.width - 2) / 2, 0);
        window.title = how == 3 ? u("Zadej hodnotu") : u("Označit podřetězec");
        window.colour = kNormal;
        window.title_colour = kTitle;
        MenuArea area;
        int menu = open_menu(s_, window, &area);
        FieldOptions options;
        options.width = window.width;
        EditedField field = edit_field(s_, {area.top, area.left, kHeading}, how == 3 ? std::string() : cell, options);
        close_menus(s_, 0, menu);
        if (field.key != kEnter) return;
        value = field.text;
        // What is left after editing, trimmed, must occur in the cell; its offsets pick the date
        // part, as "2024" in "12.03.2024" spans 6 to 10.
        if (how == 2) {
            std::string part = value;
            std::size_t b = part.find_first_not_of(' ');
            std::size_t e = part.find_last_not_of(' ');
            part = b == std::string::npos ? std::string() : part.substr(b, e - b + 1);
            std::size_t start = cell.find(part);
            if (part.empty() || start == std::string::npos) return;
            if (info.date_parts && part.size() < trim(cell).size())
                qualifier = part_qualifier(kind, static_cast<int>(start), static_cast<int>(start + part.size()));
            value = part;
            if (qualifier > 0) {
                // The part is written without the date's separators.
                std::string digits;
                for (char c : part)
                    if (c >= '0' && c <= '9') digits += c;
                // Kind 18 keeps the marked text with its separators; other kinds keep only its
                // digits.
                if (kind != 18) value = digits;
            }
        }
    }
    // A value written_value refuses never reaches the condition text.
    if (!written_value(value, kind)) {
        message_box(s_, u("Chyba!"), u("Hodnotu nelze použít v podmínce"), 4, 1);
        return;
    }
    int op = popup(info.equality_menu ? kEqualityMenu : kComparisonMenu);

    if (op < 1) return;
    std::string name = column_name(structure(), col);
    if (qualifier > 0 && kind == 18) {
        // A date-time part stands as it is.
    }
    auto text = compose_condition(name, kind, op, value, qualifier);
    if (!text) return;
    if (qualifier > 0) {
        // A part of a date compares as a number.
        std::string v = value;
        // A date part gives "name:q", the operator's text and the value, replacing what
        // compose_condition wrote.
        text = name + ":" + std::to_string(qualifier) + " " + operator_text(op) + v;
    }
    // The text must compile before it is taken.
    try {
        expr::StructureFields fields(structure());
        // Compiled only as a check, with " ;" added, and discarded; an error is shown and the
        // column's condition stays unchanged.
        ops::CompiledSelection check(fields, expanded(*text) + " ;");
    } catch (const std::exception& e) {
        show_error(s_, {}, e.what());
        return;
    }
    // A column's first condition replaces; otherwise the user chooses how the new one combines
    // with the old.
    Combination how_combined = Combination::Replace;
    if (!col.condition.empty()) {
        int c = popup(kCombinationMenu);
        if (c < 1) return;
        how_combined = static_cast<Combination>(c);
    }
    const std::string before = col.condition;
    col.condition = combine_conditions(col.condition, *text, how_combined);
    col.set_comparison(op);
    if (!apply_conditions() && before.empty()) return;
}

void Browser::whole_condition() {
    // The condition is typed on the grid's last screen row, below the status line.
    const int row = screen_rows_ - 1;
    if (s_.screen) s_.screen->put_text(row * s_.screen->cell_height10(), 0, kNormal,
                                       std::string(static_cast<std::size_t>(screen_cols_), ' '));
    std::string prompt = u("Podmínka:");
    if (s_.screen) s_.screen->put_text(row * s_.screen->cell_height10(), 0, kNormal, prompt);
    FieldOptions options;
    options.width = std::max(screen_cols_ - 11, 10);
    EditedField field = edit_field(s_, {row, 10, kHeading}, layout_.grid_condition, options);
    if (field.key != kEnter) return;
    std::string text = trim(field.text);
    while (!text.empty() && (text.back() == ';' || text.back() == ' ')) text.pop_back();
    // An empty line removes the grid condition.
    if (text.empty()) {
        layout_.grid_condition.clear();
        apply_conditions();
        return;
    }
    if (!typed_text(text)) {
        message_box(s_, u("Chyba!"), u("Hodnotu nelze použít v podmínce"), 4, 1);
        return;
    }
    try {
        expr::StructureFields fields(structure());
        ops::CompiledSelection check(fields, text + " ;");
    } catch (const std::exception& e) {
        show_error(s_, {}, e.what());
        return;
    }
    const std::string before = layout_.grid_condition;
    layout_.grid_condition = text;
    // When nothing passes, apply_conditions() has cleared every condition already; clearing again
    // keeps the grid condition empty.
    if (!apply_conditions()) layout_.grid_condition.clear();
    (void)before;
}

// "Výběr z hodnot sloupce": the relational engine collects the values. The
// station's private parameter file "##$SSS.bak" holds, one a line, the
// answers of `zuz` (the column of the records that pass the grid's selection
// line into the relation "grdzSSS.rda"), `tri` (sorting it by the column)
// and `sum` (every value once, into "grdsSSS.rda"); the three run one after
// another on it. (A relation name cannot begin with '#': the reference reads
// it as a flag.) The values are offered from that relation in a pick window
// ("Vyberte hodnotu", help line "ESC nic"); the value chosen is read from its
// record, so it reaches the condition only as data, quoted as "Tato hodnota"
// quotes it or refused. Escape leaves the conditions as they were. The
// files of the run are private to the station's user and removed afterwards.
void Browser::pick_condition() {
    GridColumn& col = current_column();
    const rel::FieldDescriptor& f = structure().fields[static_cast<std::size_t>(col.field)];
    const std::string parameters = station_file_named("##$");
    const std::string projected = station_file_named("grdz", ".rda");
    const std::string grouped = station_file_named("grds", ".rda");
    // Removes all three files whichever way the method returns.
    struct Remove {
        std::vector<std::string> paths;
        ~Remove() {
            for (const std::string& p : paths) std::remove(p.c_str());
        }
    } remove{{parameters, projected, grouped}};
    // Sorted and grouped by the collation.
    const std::string sort_key = f.name;
    const std::string column = "(" + f.name + ") ";
    // The answers for the three commands in the order they run, each reading its own lines from
    // the same list.
    const std::string text = relation_name_ + "\n" + column + projected + "\n" + selection_line() + "\n\n" +
                             projected + "\n" + sort_key + "\n" +
                             projected + "\n" + column + grouped + "\n" + sort_key + "\n!\n!\n!\n\n\n\n\n";
    if (!replace_private_file(parameters, text)) {
        show_error(s_, {}, parameters);
        return;
    }
    ops::ListAnswers list(answer_lines(parameters));
    print::CallbackOutput out([](std::string_view) {});
    ops::CommandEnvironment env;
    env.relations = &rel::session_relations(s_).context();
    env.output = &out;
    ops::Source values;
    try {
        // Commands 24, 18 and 16 run in that order on one answer list; each relation file is made
        // private to its user after every step.
        for (int command : {24, 18, 16}) {
            ops::run_command(command, list, env);
            ::chmod(projected.c_str(), 0600);
            ::chmod(grouped.c_str(), 0600);
        }
        values = ops::open_source(grouped, *env.relations);
    } catch (const std::exception& e) {
        show_error(s_, {}, e.what());
        return;
    }
    rel::RelationFile& file = *values.file;
    const rel::RelationStructure& vs = file.structure();
    const rel::FieldDescriptor* value_field = nullptr;
    // The value field is found by the column's field name; with several of that name the last
    // wins.
    for (const rel::FieldDescriptor& g : vs.fields)
        if (g.name == f.name) value_field = &g;
    const std::uint32_t count = file.record_count();
    if (!value_field || count == 0) return;
    std::vector<std::uint8_t> rec(file.record_length());
    auto value_of = [&](std::uint32_t n) -> std::optional<std::string> {
        if (n < 1 || n > count || file.read(n, rec.data()) == -1) return std::nullopt;
        try {
            return trim(rel::format_field(vs, *value_field, rec.data()));
        } catch (const std::exception&) {
            return std::string("?");
        }
    };
    // At most 1000 values are offered, whatever the grouped relation holds.
    const int rows = static_cast<int>(std::min<std::uint32_t>(count, 1000));
    ChooseResult r = choose_in_window(u("Vyberte hodnotu"), 30, rows, kListSearch, u("ESC nic"), [&](int n, bool) {
        return n < 1 ? std::nullopt : value_of(static_cast<std::uint32_t>(n));
    });
    if (r.item < 1) return;
    std::optional<std::string> chosen = value_of(static_cast<std::uint32_t>(r.item));
    // The values relation is let go before the rows are read again.
    values.file.reset();
    if (!chosen) return;
    // Operator 1 is used, the same set_comparison records below.
    auto condition = compose_condition(column_name(structure(), col), f.kind(), 1, *chosen);
    if (!condition) {
        message_box(s_, u("Chyba!"), u("Hodnotu nelze použít v podmínce"), 4, 1);
        return;
    }
    try {
        expr::StructureFields fields(structure());
        ops::CompiledSelection check(fields, expanded(*condition) + " ;");
    } catch (const std::exception& e) {
        show_error(s_, {}, e.what());
        return;
    }
    col.condition = *condition;
    col.set_comparison(1);
    pick_condition_ = *condition;
    apply_conditions();
}

void Browser::sort(bool descending) {
    // A refused sort only beeps; anything else rereads the rows in the new order.
    if (request_sort(layout_.columns, static_cast<std::size_t>(col_), descending) == SortRequest::Refused) {
        if (s_.host) s_.host->beep();
        return;
    }
    apply_conditions();
}

void Browser::hide_column() {
    // At least one column always stays visible.
    if (visible_count() <= 1) {
        message_box(s_, u("Skrytí sloupce"), u("Nelze skrýt všechny sloupce!"), 2, 1);
        return;
    }
    // The hidden column moves to the end of the layout, keeping the visible columns first, as
    // shown_columns() and the menus rely on.
    GridColumn c = current_column();
    c.flags &= static_cast<std::uint16_t>(~kVisible);
    layout_.columns.erase(layout_.columns.begin() + col_);
    layout_.columns.push_back(c);
    // A fixed column hidden makes one fewer fixed.
    if (layout_.fixed > col_) --layout_.fixed;
    col_ = std::min(col_, visible_count() - 1);
    first_col_ = std::min(first_col_, col_);
    // Only visible columns filter and sort.
    if (!c.condition.empty() || c.sort_priority() > 0) apply_conditions();
}

// A list of `rows` items (no more than the screen takes) in a window of its
// own in the middle of the screen, with a help line.
ChooseResult Browser::choose_in_window(const std::string& title, int width, int rows, int flags, const std::string& help,
                                       ItemSource items) {
    MenuWindowRequest window;
    window.width = width;
    // The list takes at most the screen less seven rows, plus one for the help line, and the
    // window is centred.
    window.height = std::min(rows, std::max(screen_rows_ - 7, 1)) + 1;
    window.top = std::max((screen_rows_ - window.height - 2) / 2, 0);
    window.left = std::max((screen_cols_ - window.width - 2) / 2, 0);
    window.title = title;
    window.colour = kNormal;
    window.title_colour = kTitle;
    MenuArea area;
    const int menu = open_menu(s_, window, &area);
    ChooseRequest request;
    request.flags = flags;
    request.left = area.left;
    request.top = area.top;
    request.width = area.width;
    request.height = area.height;
    request.has_help_line = true;
    request.help_line = help;
    request.colours.normal = kNormal;
    request.colours.highlighted = kHeading;
    request.items = std::move(items);
    ChooseResult r = choose(s_, request);
    // The window closes before the choice is returned, so the grid is exposed again.
    close_menus(s_, 0, menu);
    return r;
}

// The check list of the visible columns in a window of its own, with the
// marking keys on its help line.
void Browser::hide_columns() {
    // Hides the marked items, or the highlighted one when none is marked; hiding every visible
    // column is refused.
    const int visible = visible_count();
    const std::string help = builtin_message(kMessageMarkHelp);
    const int width = std::min(std::max(static_cast<int>(help.size()), 30), std::max(screen_cols_ - 4, 8));
    ChooseResult r = choose_in_window(u("Skrýt sloupce"), width, visible, kListMultiple, help,
                                      [this, visible](int n, bool) -> std::optional<std::string> {
                                          if (n < 1 || n > visible) return std::nullopt;
                                          const GridColumn& c = layout_.columns[static_cast<std::size_t>(n - 1)];
                                          return c.heading.empty() ? structure().fields[static_cast<std::size_t>(c.field)].name
                                                                   : c.heading;
                                      });
    std::vector<int> chosen = r.marked;
    if (chosen.empty() && r.item > 0) chosen.push_back(r.item);
    if (chosen.empty()) return;
    if (static_cast<int>(chosen.size()) >= visible) {
        message_box(s_, u("Skrytí sloupce"), u("Nelze skrýt všechny sloupce!"), 2, 1);
        return;
    }
    // Removed from the highest index down, so earlier indexes stay valid; inserting each at the
    // front keeps the hidden ones in their former order at the end.
    std::sort(chosen.rbegin(), chosen.rend());
    std::vector<GridColumn> hidden;
    for (int n : chosen) {
        GridColumn c = layout_.columns[static_cast<std::size_t>(n - 1)];
        c.flags &= static_cast<std::uint16_t>(~kVisible);
        layout_.columns.erase(layout_.columns.begin() + (n - 1));
        hidden.insert(hidden.begin(), c);
        // Every removed column among the fixed ones makes one fewer fixed.
        if (layout_.fixed >= n) --layout_.fixed;
    }
    for (GridColumn& c : hidden) layout_.columns.push_back(c);
    // The cursor returns to the first column, since the shown columns may all have moved.
    col_ = 0;
    first_col_ = 0;
    apply_conditions();
}

void Browser::insert_column() {
    // The hidden columns are those after the visible ones in layout_.columns.
    const int visible = visible_count();
    const int hidden = static_cast<int>(layout_.columns.size()) - visible;
    if (hidden == 0) {
        message_box(s_, u("Vložení sloupce"), u("Nejsou žádné skryté sloupce!"), 2, 1);
        return;
    }
    ChooseRequest request;
    request.left = 2;
    request.top = 2;
    request.width = 30;
    request.height = std::min(hidden, std::max(screen_rows_ - 6, 1));
    request.colours.normal = kNormal;
    request.colours.highlighted = kHeading;
    request.items = [this, visible, hidden](int n, bool) -> std::optional<std::string> {
        if (n < 1 || n > hidden) return std::nullopt;
        const GridColumn& c = layout_.columns[static_cast<std::size_t>(visible + n - 1)];
        return c.heading.empty() ? structure().fields[static_cast<std::size_t>(c.field)].name : c.heading;
    };
    ChooseResult r = choose(s_, request);
    if (r.item < 1) return;
    GridColumn c = layout_.columns[static_cast<std::size_t>(visible + r.item - 1)];
    layout_.columns.erase(layout_.columns.begin() + (visible + r.item - 1));
    c.flags |= kVisible;
    // The chosen column is taken out of the hidden part and put in, visible, at the current
    // column's place.
    layout_.columns.insert(layout_.columns.begin() + col_, c);
    if (!c.condition.empty() || c.sort_priority() > 0) apply_conditions();
}

// Choosing item 3 fixes the first three visible columns; the list starts on the current count or
// on 1.
void Browser::fix_columns() {
    const int visible = visible_count();
    ChooseRequest request;
    request.left = 2;
    request.top = 2;
    request.width = 30;
    request.height = std::min(visible, std::max(screen_rows_ - 6, 1));
    request.colours.normal = kNormal;
    request.colours.highlighted = kHeading;
    request.start_item = std::max(layout_.fixed, 1);
    request.items = [this, visible](int n, bool) -> std::optional<std::string> {
        if (n < 1 || n > visible) return std::nullopt;
        const GridColumn& c = layout_.columns[static_cast<std::size_t>(n - 1)];
        return c.heading.empty() ? structure().fields[static_cast<std::size_t>(c.field)].name : c.heading;
    };
    ChooseResult r = choose(s_, request);
    if (r.item >= 1) layout_.fixed = r.item;
}

// Counts and compares over the current rows, only marked ones when any are marked, and in file
// order skips deleted records.
void Browser::statistics() {
    GridColumn& col = current_column();
    const rel::FieldDescriptor& f = structure().fields[static_cast<std::size_t>(col.field)];
    const FieldKindInfo info = field_kind_info(f.kind());
    const rel::ValueClass vc = rel::value_class(f);
    std::uint64_t passing = 0;
    bool any = false;
    std::int64_t minimum = 0, maximum = 0;
    __int128 sum = 0;
    std::string min_text, max_text;
    const std::uint32_t count = row_count();
    for (std::uint32_t r = 0; r < count; ++r) {
        std::uint32_t n = record_at(r);
        if (any_marked() && !marked(n)) continue;
        const std::uint8_t* rec = record(r);
        if (!rec || (!rows_ && rel::record_deleted(file().structure(), rec))) continue;
        ++passing;
        if (info.statistics == Statistics::CountsOnly) continue;
        std::int64_t v = 0;
        // Values compare as integers: a date as yyyymmdd, 2024-03-05 giving 20240305.
        if (vc == rel::ValueClass::Number) {
            auto number = rel::get_number(f, rec);
            if (!number) continue;
            v = *number;
        } else if (vc == rel::ValueClass::Date || vc == rel::ValueClass::Month) {
            auto d = vc == rel::ValueClass::Date ? rel::get_date(f, rec) : std::optional<rel::CivilDate>(rel::get_month(f, rec));
            // Year 0 counts as an empty date.
            if (!d || d->year == 0) continue;
            v = d->year * 10000L + d->month * 100 + d->day;
        } else if (vc == rel::ValueClass::DateTime) {
            auto t = rel::get_datetime(f, rec);
            if (!t) continue;
            // A date-time as yyyymmddhhmm times 1000 plus seconds times 10 plus tenths: 2024-03-05
            // 14:07:09.3 gives 202403051407093.
            v = ((((t->year * 100L + t->month) * 100 + t->day) * 100 + t->hour) * 100 + t->minute) * 1000 +
                t->second * 10 + t->tenth;
        } else {
            continue;
        }
        if (!any || v < minimum) {
            minimum = v;
            // The texts shown are the cells of the records that held the minimum and maximum.
            min_text = trim(cell_text(col, rec));
        }
        if (!any || v > maximum) {
            maximum = v;
            max_text = trim(cell_text(col, rec));
        }
        any = true;
        sum += v;
    }
    // The total counts every record of the file; "passing" counts only those taken above.
    std::string text = u("Celkový počet vět:  ") + std::to_string(file().record_count()) + "\n" +
                       u("Z toho vyhovuje:    ") + std::to_string(passing);
    if (info.statistics != Statistics::CountsOnly && any) {
        text += "\n" + u("Minimum:        ") + min_text + "\n" + u("Maximum:        ") + max_text;
        // The sum is shown only for number columns whose kind allows it, with the field's
        // decimals.
        if (info.statistics == Statistics::MinMaxSum && vc == rel::ValueClass::Number)
            text += "\n" + u("Součet:    ") + sum_text(sum, f.decimals());
    }
    message_box(s_, u("Statistika sloupce"), text, 1, 1);
}

void Browser::minimal_width(bool all) {
    // Width is the widest of the heading, the trimmed cells of the first 100000 rows, marked ones
    // when any are, and for summed columns the sum's text.
    auto fit = [&](std::size_t index) {
        GridColumn& col = layout_.columns[index];
        std::size_t width = (col.heading.empty() ? structure().fields[static_cast<std::size_t>(col.field)].name : col.heading).size();
        const std::uint32_t count = row_count();
        // For a number column the width of its sum counts too (the minimum
        // and maximum are among the values).
        const rel::FieldDescriptor& f = structure().fields[static_cast<std::size_t>(col.field)];
        const bool summed = field_kind_info(f.kind()).statistics == Statistics::MinMaxSum &&
                            rel::value_class(f) == rel::ValueClass::Number;
        __int128 sum = 0;
        for (std::uint32_t r = 0; r < count && r < 100000; ++r) {
            if (any_marked() && !marked(record_at(r))) continue;
            const std::uint8_t* rec = record(r);
            if (!rec) continue;
            width = std::max(width, trim(cell_text(col, rec)).size());
            if (summed)
                if (auto number = rel::get_number(f, rec)) sum += *number;
        }
        if (summed) width = std::max(width, sum_text(sum, f.decimals()).size());
        // Never wider than the window less five characters.
        col.char_width = std::clamp(static_cast<int>(width), 1, std::max(screen_cols_ - 5, 1));
        // The column keeps its own width, with the pixel width following it.
        col.flags |= kOwnWidth;
        col.pixel_width = pixel_width_for(col.char_width, c_);
    };
    if (all) {
        for (std::size_t i = 0; i < layout_.columns.size(); ++i)
            if (layout_.columns[i].visible()) fit(i);
    } else {
        fit(static_cast<std::size_t>(col_));
    }
}

// A heading or title typed over `text` on screen row `row`: confirmed with
// Enter, trimmed, without double quotes (they end the text in the layout file).
std::optional<std::string> Browser::typed_heading(int row, int width, const std::string& text) {
    FieldOptions options;
    options.width = width;
    EditedField field = edit_field(s_, {row, 1, kHeading}, text, options);
    if (field.key != kEnter) return std::nullopt;
    std::string t = trim(field.text);
    t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
    // A text typed_text refuses keeps the old one.
    if (!typed_text(t)) return std::nullopt;
    return t;
}

void Browser::rename_column() {
    GridColumn& col = current_column();
    // The heading is typed on the heading row in a 30-character field.
    if (std::optional<std::string> h = typed_heading(1, 30, col.heading)) col.heading = *h;
}

void Browser::retitle() {
    if (std::optional<std::string> t = typed_heading(0, std::max(screen_cols_ - 16, 10), layout_.title)) layout_.title = *t;
}

void Browser::copy_to_clipboard() {
    std::vector<std::vector<std::string>> rows;
    const std::uint32_t count = row_count();
    const int visible = visible_count();
    // Cells are trimmed, tab-separated, rows ended by CR LF; in file order deleted records are
    // left out.
    for (std::uint32_t r = 0; r < count; ++r) {  // every passing row: marks do not narrow the copy
        const std::uint8_t* rec = record(r);
        if (!rec || (!rows_ && rel::record_deleted(file().structure(), rec))) continue;
        std::vector<std::string> cells;
        for (int i = 0; i < visible; ++i) cells.push_back(trim(cell_text(layout_.columns[static_cast<std::size_t>(i)], rec)));
        rows.push_back(std::move(cells));
    }
    // The clipboard keeps the internal page; the host hook hands it on as
    // UTF-8, and the code-page text is what Windows programs got.
    std::string text;
    for (const auto& cells : rows) {
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "\t" : "") + cells[i];
        text += "\r\n";
    }
    s_.part<ClipboardSlots>().set(text);
}

// The visible column under screen column x (-1: none); `border` gets the
// column whose right border is at x, -1 when x is not on a border.
int Browser::column_at(int x, int* border) const {
    *border = -1;
    // With widths 10 and 8, x 1 to 10 is the first column and 11 its border; 12 to 19 the second
    // and 20 its border.
    int px = 1;
    for (std::size_t i : shown_columns()) {
        const int w = layout_.columns[i].char_width;
        if (x == px + w) {
            *border = static_cast<int>(i);
            return static_cast<int>(i);
        }
        if (x >= px && x < px + w) return static_cast<int>(i);
        px += w + 1;
    }
    return -1;
}

// A click: on a heading it sorts by the column (a second click on the last
// key turns it), on a heading's border it drags the width until the button
// is released, on a cell it moves there; the right button opens the pop-up
// menu of the place.
void Browser::mouse(bool right) {
    if (!s_.host || !s_.screen) return;
    const MouseEvent press = s_.host->last_mouse_event();
    // Positions are in the screen's tenths; dividing by the cell size gives the row and column
    // inside the grid: row 0 the title, 1 the headings, 2 on the data.
    const int row = press.y10 / s_.screen->cell_height10() - origin_row_;
    const int x = press.x10 / s_.screen->cell_width10() - origin_col_;
    int border = -1;
    const int column = column_at(x, &border);
    if (right) {
        // The menu opens where the click was.
        struct At {
            int& row;
            int& column;
            ~At() { row = column = -1; }
        } at{clicked_row_, clicked_column_};
        // At resets the clicked place when the right click's handling ends, so a menu opened later
        // by a key opens at the current row.
        clicked_row_ = row, clicked_column_ = std::max(x, 0);
        if (row == 1 && column >= 0) {
            col_ = column;
            if (mn_ & 1) column_menu();
        } else if (row >= 2 && row < 2 + data_rows_ && column >= 0 && top_ + static_cast<std::uint32_t>(row - 2) < row_count()) {
            // A right click on a cell first moves there, storing any pending change, so the menu
            // acts on that cell.
            move_row(static_cast<long>(top_ + static_cast<std::uint32_t>(row - 2)) - static_cast<long>(row_));
            col_ = column;
            if (mn_ & 1) cell_menu();
        } else if (mn_ & 1) {
            grid_menu();
        }
        return;
    }
    // The drag waits up to 3000 rounds of 10 ms for a release newer than the press; any key ends
    // it with the width unchanged.
    if (row == 1 && border >= 0) {
        // Dragging the border: the release (no key) comes as the host's next mouse event.
        for (int waited = 0; waited < 3000; ++waited) {
            MouseEvent e = s_.host->last_mouse_event();
            if (e.sequence != press.sequence && !e.down) {
                // The column's start is the sum of the widths and separators before it.
                int start = 1;
                for (std::size_t i : shown_columns()) {
                    if (static_cast<int>(i) == border) break;
                    start += layout_.columns[i].char_width + 1;
                }
                // The new width is the release column less the start: start 12 and release at
                // column 25 give 13, clamped to 1 through the grid's width less 5.
                const int chars = std::clamp(e.x10 / s_.screen->cell_width10() - origin_col_ - start, 1, std::max(screen_cols_ - 5, 1));
                GridColumn& c = layout_.columns[static_cast<std::size_t>(border)];
                c.char_width = chars;
                c.flags |= kOwnWidth;
                c.pixel_width = pixel_width_for(chars, c_);
                return;
            }
            if (s_.host->poll_key() != 0) return;
            ::usleep(10000);
        }
        return;
    }
    if (row == 1 && column >= 0) {
        col_ = column;
        GridColumn& c = current_column();
        int highest = 0;
        for (const GridColumn& g : layout_.columns) highest = std::max(highest, g.sort_priority());
        // A click on the heading of the highest sort priority turns its direction; any other
        // heading sorts ascending.
        sort(c.sort_priority() > 0 && c.sort_priority() == highest ? !c.descending() : false);
        return;
    }
    if (row >= 2 && row < 2 + data_rows_ && top_ + static_cast<std::uint32_t>(row - 2) < row_count()) {
        move_row(static_cast<long>(top_ + static_cast<std::uint32_t>(row - 2)) - static_cast<long>(row_));
        if (column >= 0) col_ = column;
    }
}

// "Tisk" and "Tiskové preview": the table-output tool `opt` prints the
// visible columns of field kinds up to 21 from the station's private
// parameter file "##_SSS.bak" (see print_parameters): the grid's title, the
// headings, the records that pass its conditions (the marked ones when any
// are marked) in the order of its sort index, and the sums of the columns
// summed in print. "Tisk" sends the table to the session's printer (without
// a print engine to the list file "grd.lst"); the preview shows it and keeps
// it in "grd.lst". The file is removed afterwards.
void Browser::print_list(bool to_printer) {
    PrintRequest request;
    request.relation = relation_name_;
    request.title = layout_.title;
    // Only visible columns' conditions go to the tool, with their date parts expanded.
    for (const GridColumn& c : layout_.columns)
        if (c.visible() && !c.condition.empty()) request.conditions.push_back(expanded(c.condition));
    if (std::string inner = selection_inner(layout_.selection); !inner.empty()) request.other_conditions.push_back(inner);
    if (!layout_.grid_condition.empty()) request.other_conditions.push_back(layout_.grid_condition);
    request.negated = negated_;
    request.preview = !to_printer;
    request.marked = any_marked();
    request.deleted_too = options_.has("vm", kOptionTable);
    const std::string parameters = station_file('_');
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{parameters};
    if (!replace_private_file(parameters, print_parameters(request, layout_.columns, structure()))) {
        show_error(s_, {}, parameters);
        return;
    }
    ops::ListAnswers list(answer_lines(parameters));
    std::string said;
    print::CallbackOutput messages([&said](std::string_view l) { said = std::string(l); });
    const print::ListOutputs* outputs = s_.find_part<print::ListOutputs>();
    ops::CommandEnvironment env;
    env.relations = &rel::session_relations(s_).context();
    env.output = &messages;
    env.list_outputs = outputs;
    // With marks, the tool asks the grid whether each record is marked.
    if (request.marked) env.marked = [this](std::uint32_t n) { return marked(n); };
    const bool sorting = std::any_of(layout_.columns.begin(), layout_.columns.end(),
                                     [](const GridColumn& c) { return c.visible() && c.sort_priority() > 0; });
    // The sorted rows are handed over only when a visible column sorts, so the table prints in the
    // index's order.
    if (sorting) env.order = rows_;
    try {
        // Command 13 reads its answers from the private file written above.
        ops::run_command(13, list, env);
    } catch (const EndOfRun&) {
        throw;  // the run ends (in the preview too)
    } catch (const ops::CommandDropped&) {
        return;
    } catch (const TarvoError& e) {
        std::string text = message_text(s_, e.number());
        if (!e.detail().empty()) text += " " + e.detail();
        show_message(s_, text);
        return;
    } catch (const std::exception& e) {
        show_message(s_, e.what());
        return;
    }
    // The tool's last message is shown; without one, printing with no list openers tells where the
    // table went.
    if (!said.empty()) show_message(s_, said);
    else if (to_printer && !(outputs && !outputs->openers.empty())) show_message(s_, u("Tabulka zapsána do grd.lst"));
}

bool Browser::marked(std::uint32_t rec) const {
    // With marks inverted, a record in the set is the one not marked.
    bool in = marks_.count(rec) != 0;
    return marks_inverted_ ? !in : in;
}

void Browser::mark(int how) {
    // Marking needs "et"; with no rows nothing happens.
    if (et_ < 0 || row_count() == 0) return;
    const std::uint32_t n = record_at(row_);
    switch (how) {
    case kMarkAll: marks_.clear(); marks_inverted_ = true; return;
    case kUnmarkAll: marks_.clear(); marks_inverted_ = false; return;
    default: break;
    }
    bool want = how == kMark ? true : how == kUnmark ? false : !marked(n);
    // Whether the record belongs in the set: marking while inverted removes it from the set,
    // unmarking adds it.
    bool in_list = want != marks_inverted_;
    if (in_list) {
        if (marks_.count(n)) return;
        // The limit bounds the set, so with marks inverted it bounds the records left unmarked.
        if (marks_.size() >= kMarkLimit) {
            message_box(s_, u("Označení"), u("Nelze označit více než 5000 vět!"), 2, 1);
            return;
        }
        marks_.insert(n);
    } else {
        marks_.erase(n);
    }
}

// `IN`: the new record starts from the current one, or empty with `nu`; it
// is appended when the row is left.
void Browser::new_record() {
    if (no_insert_ || read_only_) {
        if (s_.host) s_.host->beep();
        return;
    }
    // A pending change is stored first; if that fails the new record does not begin.
    if (!store_record()) return;
    const std::uint8_t* rec = row_count() ? record(row_) : nullptr;
    edited_.assign(file().record_length(), 0);
    // With "nu" the new record starts empty; otherwise it copies the current row.
    if (rec && !options_.has("nu", kOptionTable)) edited_.assign(rec, rec + file().record_length());
    edited_[0] = edited_[1] = 0;  // a live record
    original_.clear();
    // The number the record will get when appended, as the indicator shows it.
    edited_record_ = file().record_count() + 1;
    entering_ = true;
    changed_ = true;
    draw();  // the indicator shows the new record ("VST") while it is typed
    edit_cell();
}

void Browser::edit_cell() {
    if (read_only_ || (row_count() == 0 && !entering_)) return;
    const std::uint32_t n = entering_ ? edited_record_ : record_at(row_);
    // edited_ is reused when it already holds this record's pending change, so several cells
    // collect before one store.
    if (!changed_ || edited_record_ != n) {
        const std::uint8_t* rec = record(row_);
        if (!rec) return;
        original_.assign(rec, rec + file().record_length());
        edited_ = original_;
        edited_record_ = n;
    }
    GridColumn& col = current_column();
    const rel::FieldDescriptor& f = structure().fields[static_cast<std::size_t>(col.field)];
    std::vector<std::size_t> shown = shown_columns();
    int px = 1;
    for (std::size_t i : shown) {
        if (static_cast<int>(i) == col_) break;
        px += layout_.columns[i].char_width + 1;
    }
    FieldOptions options;
    // The field sits on the current cell: the grid's origin plus the data row's offset and the
    // column's x.
    options.width = std::max(col.char_width, 1);
    EditedField field = edit_field(s_, {origin_row_ + 2 + static_cast<int>(row_ - top_), origin_col_ + px, kCurrent},
                                   cell_text(col, edited_.data()), options);
    // -1 means the edit was left without taking the text.
    if (field.key == -1) return;
    // Too many decimals are refused, never rounded.
    if (numeric_column(col) && typed_decimals(field.text) > f.decimals()) {
        // The value is refused, not cut to the field's places: a box, as the grid's other refusals.
        message_box(s_, u("Chyba!"), u("Příliš mnoho desetinných míst!"), 2, 1);
        return;
    }
    try {
        std::vector<std::uint8_t> next = edited_;
        rel::parse_field(structure(), f, next.data(), field.text);
        // changed_ is set only when the parsed bytes differ, so confirming an unchanged cell
        // leaves nothing to store.
        if (next != edited_) {
            edited_ = std::move(next);
            changed_ = true;
        }
        // What was typed belongs to the record now, so ending asks about it.
        if (field.key == kCloseKey) closing_ = true;
    } catch (const std::exception& e) {
        show_error(s_, {}, e.what());
    }
}

// Stores the edited record: under the station's lock the record is read
// again; when another station changed it meanwhile, nothing is written and
// the user is told.
bool Browser::store_record() {
    // Nothing pending stores nothing.
    if (!changed_) return true;
    // The initial selection is checked first; a record it rejects is dropped with a box.
    if (initial_ && !(*initial_)(edited_.data())) {
        message_box(s_, u("Globální podmínka nesplněna!"), u("Nelze zapsat větu?"), 2, 1);
        changed_ = entering_ = false;
        return true;
    }
    // For an existing record a failed grid condition asks whether to write; any answer but yes
    // drops the change.
    if (!entering_ && !passes_grid_condition() &&
        message_box(s_, u("Podmínka nesplněna!"), u("Zapsat větu?"), 3, 4, 1) != static_cast<int>(MessageAnswer::yes)) {
        changed_ = false;
        return true;
    }
    if (entering_) {
        if (!passes_grid_condition()) {
            int a = message_box(s_, u("Podmínka nesplněna!"), u("Zapsat větu?"), 3, 4, 1);
            if (a != static_cast<int>(MessageAnswer::yes)) {
                entering_ = changed_ = false;
                return true;
            }
        }
        std::uint32_t n = 0;
        {
            file().lock();
            struct Unlock {
                rel::RelationFile& f;
                ~Unlock() { f.unlock(); }
            } unlock{file()};
            // The new record goes to the end of the file, and its number to the end of any list,
            // so it shows as the last row even when sorted.
            n = file().append(edited_.data());
        }
        stored_ = true;
        entering_ = changed_ = false;
        page_count_ = 0;
        if (rows_) {
            auto list = std::make_shared<std::vector<std::uint32_t>>(*rows_);
            list->push_back(n);
            rows_ = std::move(list);
        }
        row_ = row_count() - 1;
        return true;
    }
    file().lock();
    struct Unlock {
        rel::RelationFile& f;
        ~Unlock() { f.unlock(); }
    } unlock{file()};
    std::vector<std::uint8_t> now(file().record_length());
    // The record as stored now is compared with the bytes read when editing began.
    file().read(edited_record_, now.data());
    if (now != original_) {
        message_box(s_, u("GRD"), u("Věta byla mezitím změněna jinou stanicí, oprava se nezapíše."), 2, 1);
        changed_ = false;
        page_count_ = 0;
        return true;
    }
    file().rewrite(edited_record_, edited_.data());
    stored_ = true;
    changed_ = false;
    page_count_ = 0;
    return true;
}

bool Browser::passes_grid_condition() {
    // The edited copy is matched against the whole selection line; a line that does not compile
    // counts as passing.
    const std::string line = selection_line();
    if (line.empty()) return true;
    try {
        expr::StructureFields fields(structure());
        ops::CompiledSelection select(fields, line);
        return select(edited_.data());
    } catch (const std::exception&) {
        return true;
    }
}

void Browser::save_layout() {
    std::string text = write_layout(layout_, structure(), c_);
    save_layout_file(layout_path_, text);
    // The written text becomes the baseline, so finish() does not ask again.
    saved_layout_ = text;
}

void Browser::write_selection() {
    // Nothing is written without a target, nor unless marking or "zp" is on.
    if (request_.target.empty() || (et_ < 0 && !zp_)) return;
    if (et_ >= 0 && (et_ & 1)) {
        int a = message_box(s_, u("Uložení"), u("Uložit do RDA?"), 3, 2, 1);
        if (a == static_cast<int>(MessageAnswer::cancel) || a == static_cast<int>(MessageAnswer::no)) return;
    }
    // With marking on and nothing marked, nothing is written.
    if (et_ >= 0 && !any_marked()) return;
    rel::RelationContext& ctx = rel::session_relations(s_).context();
    ops::Target target = ops::open_target(request_.target, ctx, structure(), false, {&file()});
    ops::FieldCopy copy(structure(), target.file->structure());
    std::vector<std::uint8_t> out(target.file->record_length());
    expr::StructureFields fields(structure());
    ops::CompiledSelection select(fields, zp_ ? selection_line() : std::string());
    ops::SourceCursor cursor(file(), nullptr);
    std::uint32_t n = 0;
    // Live records are copied, only marked ones when marking is on, only those passing the
    // selection line with "zp"; each into a zeroed record of the target.
    while (const std::uint8_t* rec = cursor.next(&n)) {
        if (et_ >= 0 && !marked(n)) continue;
        if (rel::record_deleted(file().structure(), rec) || !select(rec)) continue;
        std::fill(out.begin(), out.end(), 0);
        target.file->structure();
        copy.apply(rec, out.data());
        target.file->append(out.data());
    }
    target.finish();
}

bool Browser::finish() {
    // Yes discards the pending change; any other answer stores it.
    if (changed_) {
        int a = message_box(s_, u("GRD ukončení"), u("Zrušit opravy ve větě?"), 3, 4, 1);
        if (a == static_cast<int>(MessageAnswer::yes)) changed_ = false;
        else if (!store_record()) return false;
    }
    std::string now = write_layout(layout_, structure(), c_);
    // The layout is compared with the baseline; unless ne_ has bit 1, the user is asked, and
    // cancel keeps the grid open.
    if (now != saved_layout_ && !(ne_ & 1)) {
        int a = message_box(s_, u("Uložení"), u("Uložit změny ve formuláři?"), 3, 5, 1);
        if (a == static_cast<int>(MessageAnswer::cancel)) return false;
        if (a == static_cast<int>(MessageAnswer::yes)) save_layout();
    }
    return true;
}

bool Browser::run() {
    read_options();
    TextScreen* screen = s_.screen;
    screen_rows_ = screen ? screen->rows() : 25;
    screen_cols_ = screen ? screen->columns() : 80;
    c_ = screen ? std::max(screen->cell_width10() / 10, 1) : 8;
    // A settings window is used only with a width and more than 4 rows, clipped to the screen: 80
    // by 25 with top 5, left 10, width 100, height 30 gives 70 columns and 20 rows.
    if (const GridSettings* g = s_.find_part<GridSettings>(); g && g->width > 0 && g->height > 4) {
        origin_row_ = std::clamp(g->top, 0, screen_rows_ - 1);
        origin_col_ = std::clamp(g->left, 0, screen_cols_ - 1);
        screen_cols_ = std::min(g->width, screen_cols_ - origin_col_);
        screen_rows_ = std::min(g->height, screen_rows_ - origin_row_);
    }
    // On 25 rows, 21 data rows.
    data_rows_ = std::max(screen_rows_ - 4, 1);
    // The grid's window keeps what it covers for the caller.
    MenuWindowRequest window;
    window.top = origin_row_;
    window.left = origin_col_;
    window.height = screen_rows_ - 1;
    window.width = screen_cols_;
    window.frame = MenuFrame::none;
    window.colour = kNormal;
    load_menu_texts();
    // The window opens before the relation and layout, so an error while opening unwinds with it
    // open for the caller's clean-up.
    menu_ = open_menu(s_, window);
    open_relation();
    load_layout();
    // A relation with no field to show ends the grid with error 44.
    if (layout_.columns.empty()) throw TarvoError(44, relation_name_ + ": no field to show");
    if (auto* tables = s_.find_part<FunctionKeyTables>(); tables && !tables->grid.empty()) keys_ = tables->grid;
    else keys_.assign(std::begin(kDefaultKeys), std::end(kDefaultKeys));
    // "po" with an initial selection compiles it for store_record().
    if (options_.has("po", kOptionTable) && !request_.initial_selection.empty()) {
        initial_fields_ = std::make_unique<expr::StructureFields>(structure());
        initial_ = std::make_unique<ops::CompiledSelection>(*initial_fields_, selection_inner(layout_.selection));
    }
    bool passes = false;
    try {
        // A failing refilter, as from a condition saved in the layout, is shown, the conditions
        // cleared and the rows built again; a second failure propagates.
        passes = refilter();
    } catch (const std::exception& e) {
        show_error(s_, {}, e.what());
        for (GridColumn& c : layout_.columns) c.condition.clear();
        layout_.grid_condition.clear();
        passes = refilter();
    }
    // With "po" nothing passing ends the command with an error; otherwise a box, all conditions
    // cleared and the rows rebuilt.
    if (!passes) {
        if (options_.has("po", kOptionTable)) throw TarvoError(kErrorNothingPasses, relation_name_);
        message_box(s_, u("Chyba!"), u("Žádná věta podmínce v GRD nevyhovuje!"), 4, 1);
        for (GridColumn& c : layout_.columns) c.condition.clear();
        layout_.grid_condition.clear();
        refilter();
    }
    start_on_handed_record();
    // A close of the window arrives as BYE and ends the grid as Esc does,
    // with its questions about the changed record and the layout.
    ActiveToolScope tool(s_, kGridTool);
    for (;;) {
        // Set by a window close or by edit_cell(); a finish() that returns false keeps the grid
        // open. Menu-texts errors propagate, others are shown.
        if (std::exchange(closing_, false)) {
            try {
                if (finish()) {
                    write_selection();
                    return true;
                }
            } catch (const TarvoError& e) {
                if (e.number() == kErrorMenuTexts) throw;
                show_error(s_, {}, e.what());
            }
        }
        if (stored_) {
            stored_ = false;
            // The hook runs once after each stored record; the page is dropped in case it changed
            // records.
            if (request_.after_store) {
                request_.after_store();
                page_count_ = 0;  // the block may have changed records
            }
        }
        draw();
        // Without a host, Esc comes back; in the default table it stands at position 8, kEnd, so
        // such a run ends at once.
        KeyCode key = s_.host ? s_.host->wait_key("the grid", false) : kEsc;
        if (key == kCloseKey) {
            closing_ = true;
            continue;
        }
        const int action = key_action(key);
        try {
            // Commands the procedure put on keys come first, then the menu key, then the key
            // table.
            if (const GridSettings* g = s_.find_part<GridSettings>()) {
                // Keys the procedure assigned come before the key table.
                if (auto it = g->key_commands.find(key); it != g->key_commands.end()) {
                    if (it->second == 400) throw ops::CommandDropped{};
                    run_command_code(it->second);
                    continue;
                }
                if (g->menu_key != 0 && key == g->menu_key) {
                    if (mn_ & 2) main_menu();
                    continue;
                }
            }
            switch (action) {
            case kUp: move_row(-1); break;
            case kDown: move_row(1); break;
            case kPageUp: move_row(-data_rows_); break;
            case kPageDown: move_row(data_rows_); break;
            // A delta of the whole count reaches the first or last row through move_row's clamp.
            case kFirstRow: case kFirstRowAlso: move_row(-static_cast<long>(row_count())); break;
            case kLastRow: case kLastRowAlso: move_row(static_cast<long>(row_count())); break;
            case kLeft: move_column(-1); break;
            case kRight: case kNextColumn: move_column(1); break;
            case kFirstColumn: move_column(-visible_count()); break;
            case kLastColumn: move_column(visible_count()); break;
            case kEditCell: edit_cell(); break;
            case kCellMenu: if (mn_ & 1) cell_menu(); break;
            case kColumnMenuKey: if (mn_ & 1) column_menu(); break;
            case kGridMenuKey: if (mn_ & 1) grid_menu(); break;
            case kMainMenu: if (mn_ & 2) main_menu(); break;
            // F1: the application's help at the topic of the screen, as from its menus.
            case kHelp: s_.part<HelpRequests>().request(s_, "", ""); break;
            case kMark: case kUnmark: case kMarkAll: case kUnmarkAll: case kToggleMark: mark(action); break;
            case kInsert: new_record(); break;
            // Delete turns the deleted flag of the current record around; "vm" skips the question,
            // and a pending change is stored first.
            case kDelete:
                if (read_only_ || entering_) {  // nothing to delete yet in a new record
                    if (s_.host) s_.host->beep();
                    break;
                }
                if (row_count()) {
                    if (!options_.has("vm", kOptionTable) &&
                        message_box(s_, u("RUŠENÍ VĚTY"), u("Zrušit větu?"), 3, 4, 1) != static_cast<int>(MessageAnswer::yes))
                        break;
                    store_record();
                    const std::uint8_t* rec = record(row_);
                    if (rec) file().set_deleted(record_at(row_), !rel::record_deleted(file().structure(), rec));
                    page_count_ = 0;
                }
                break;
            case kEnd:
                if (finish()) {
                    write_selection();
                    return true;
                }
                break;
            default:
                if (key == kEnter) edit_cell();
                else if (key == kMouseLeft || key == kMouseRight) mouse(key == kMouseRight);
                break;
            }
        } catch (const ops::CommandDropped&) {
            // Code 400 from a menu or a key command ends the grid as End does, with the same
            // questions.
            if (finish()) {
                write_selection();
                return true;
            }
        } catch (const TarvoError& e) {
            if (e.number() == kErrorMenuTexts) throw;
            show_error(s_, {}, e.what());
        }
    }
}

}  // namespace

// The same tab-separated rows with CR LF ends as copy_to_clipboard() builds, converted from the
// internal code page.
std::string clipboard_text(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const auto& cells : rows) {
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "\t" : "") + cells[i];
        text += "\r\n";
    }
    return convert_text(text, internal_page(), 5);
}

// True when the grid ended through finish(); false when CommandDropped escaped run(), as for an
// XML relation while opening. Work files are removed after a normal end and after a TarvoError,
// which then propagates.
bool run_grid(Session& session, const GridRequest& request) {
    Browser browser(session, request);
    bool ended;
    try {
        ended = browser.run();
    } catch (const ops::CommandDropped&) {
        ended = false;
    } catch (const TarvoError&) {
        browser.remove_work_files();
        throw;
    }
    browser.remove_work_files();
    return ended;
}

}  // namespace tarvo::grid
