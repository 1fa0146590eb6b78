/*
 * Joins a print or count block written over several answer lines into one answer.
 * BlockAnswers::next takes an answer from the inner source. If its first dot-keyword opens a block
 * that the same line does not close, it keeps asking the inner source with an empty step text and
 * adds each line after a '\n'. It stops when that family's depth is back to zero or the answers
 * run out. LoopPassScope separately installs a per-thread loop-pass hook and restores the previous
 * one on destruction, so scopes nest.
 */
#include "relations/operations/block_answers.h"

#include <vector>

namespace tarvo::ops {
namespace {

enum class Family { none, count, print };

std::string lower_token(std::string_view t) {
    std::string s(t);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The blank- or `;`-separated words of a line that start with '.'.
std::vector<std::string> keywords(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ';')) ++i;
        std::size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';' && line[i] != '(') ++i;
        // The word is cut at '(' so `.co(N = 1)` is matched as `.co`; the loop after it then skips
        // the rest of that word up to a blank or ';'.
        if (i > b && line[b] == '.') out.push_back(lower_token(line.substr(b, i - b)));
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';') ++i;
    }
    return out;
}

Family opening(const std::string& k) {
    if (k == ".bco" || k == ".begin_count" || k == ".bpco") return Family::count;
    if (k == ".bpr" || k == ".begin_print") return Family::print;
    return Family::none;
}

bool closes(const std::string& k, Family f) {
    if (f == Family::count) return k == ".eco" || k == ".end_count" || k == ".epco";
    return k == ".epr" || k == ".end_print";
}

// Depth change of a line for a block of family `f`.
int depth_change(std::string_view line, Family f) {
    int d = 0;
    for (const std::string& k : keywords(line)) {
        // Only keywords of family `f` count, so a count block inside a print block leaves the
        // print depth unchanged. `.bco N = 1 .eco` gives +1 - 1 = 0, so that line is not a block
        // opener.
        if (opening(k) == f) ++d;
        else if (closes(k, f)) --d;
    }
    return d;
}

Family first_family(std::string_view answer) {
    std::vector<std::string> k = keywords(answer);
    return k.empty() ? Family::none : opening(k.front());
}

// Points at the pass_ of the innermost live LoopPassScope on this thread and is valid only while
// that scope lives.
thread_local const std::function<void()>* g_loop_pass = nullptr;

}  // namespace

bool opens_block(std::string_view answer) {
    Family f = first_family(answer);
    return f != Family::none && depth_change(answer, f) > 0;
}

std::optional<std::string> BlockAnswers::next(const StepText& step) {
    std::optional<std::string> first = inner_.next(step);
    if (!first || !opens_block(*first)) return first;
    const Family f = first_family(*first);
    // Example: `.bco` gives depth 1, `.bpco` 2, `.epco` 1 and `.eco` 0, which ends the loop after
    // four lines.
    int depth = depth_change(*first, f);
    std::string joined = *first;
    const StepText silent;  // the block's further lines are asked without a question
    while (depth > 0) {
        std::optional<std::string> line = inner_.next(silent);
        if (!line) break;  // the block compiler reports the unclosed block
        joined += '\n';
        joined += *line;
        depth += depth_change(*line, f);
    }
    return joined;
}

// Keeps the previous hook so that nested scopes restore it, provided they are destroyed in reverse
// order of construction.
LoopPassScope::LoopPassScope(std::function<void()> pass) : pass_(std::move(pass)), previous_(g_loop_pass) {
    g_loop_pass = &pass_;
}

LoopPassScope::~LoopPassScope() { g_loop_pass = previous_; }

const std::function<void()>* current_loop_pass() { return g_loop_pass; }

}  // namespace tarvo::ops
