#include "relations/operations/index_command.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/key_list.h"
#include "relations/operations/record_flow.h"

namespace tarvo::ops {
namespace {

bool is_container(const std::string& name) {
    return name.size() >= 2 && name.compare(name.size() - 2, 2, "__") == 0;
}

// "a.x03": sub-file 3 of the container "a.x__".
bool is_sub_file(const std::string& name) {
    const std::string ext = std::filesystem::path(name).extension().string();
    return ext.size() == 4 && (ext[1] == 'x' || ext[1] == 'X') && std::isdigit(static_cast<unsigned char>(ext[2])) &&
           std::isdigit(static_cast<unsigned char>(ext[3]));
}

// The names of one answer: several indexes of a relation, separated by
// commas or blanks.
std::vector<std::string> index_names(const std::string& answer) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : answer) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The selection compiled once, over the structure the index builder reads.
struct LazySelection {
    std::string text;
    const rel::RelationStructure* over = nullptr;
    std::unique_ptr<expr::StructureFields> fields;
    std::unique_ptr<CompiledSelection> select;

    bool operator()(const rel::RelationStructure& s, const std::uint8_t* rec) {
        if (!select || over != &s) {
            fields = std::make_unique<expr::StructureFields>(s);
            select = std::make_unique<CompiledSelection>(*fields, text);
            over = &s;
        }
        return (*select)(rec);
    }
};

}  // namespace

void run_index(Steps& steps, CommandEnvironment& env) {
    // One definition: a relation and its index name, and after a `+` on the
    // name one more relation and index name, as long as the names end with `+`.
    struct Pair {
        std::string relation, index;
    };
    std::vector<Pair> pairs;
    for (bool more = true; more;) {
        Pair p;
        p.relation = steps.required(73);
        auto [name, flags] = split_flags(steps.required(74), "+");
        p.index = name;
        more = !flags.empty();
        pairs.push_back(std::move(p));
    }
    // The kinds are checked across the whole definition before anything is
    // built: a container's rebuild, sub-files of containers, files of their own.
    int rebuilds = 0, sub_files = 0, names = 0;
    for (const Pair& p : pairs) {
        if (is_container(p.index)) {
            ++rebuilds;
            ++names;
            continue;
        }
        for (const std::string& n : index_names(p.index)) {
            ++names;
            if (is_sub_file(n)) ++sub_files;
        }
    }
    if ((rebuilds != 0 && rebuilds != names) || (sub_files != 0 && sub_files != names))
        throw TarvoError(311, pairs.front().index);
    if (rebuilds != 0) {
        for (const Pair& p : pairs) {
            rel::IndexCommand cmd;
            cmd.relation = p.relation;
            cmd.index = p.index;
            cmd.work_bytes = env.work_bytes;
            rel::IndexBuildResult r = rel::run_index_command(cmd, *env.relations);
            env.output->line(cmd.index + " " + std::to_string(r.entries));
        }
        return;
    }
    // The key list is checked against every relation before the selection is
    // asked for, so that a wrong list is answered again in its own place.
    auto ask_again = [&steps, &env](const TarvoError& e) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", e.number() % 1000);
        env.output->line(from_utf8("Chyba číslo ") + number + ": " + e.detail());
        return steps.required(75);
    };
    std::string keys = steps.required(75);
    std::vector<std::unique_ptr<rel::RelationFile>> bases;
    for (const Pair& p : pairs) {
        std::unique_ptr<rel::RelationFile> base;
        try {
            base = open_source(p.relation, *env.relations).file;
        } catch (const TarvoError&) {
            // The build reports a relation it cannot index with its own number.
        }
        if (!base) continue;
        bases.push_back(std::move(base));
    }
    for (bool checked = false; !checked;) {
        checked = true;
        for (const auto& base : bases) {
            try {
                if (rel::compile_key_list(base->structure(), keys, true).parts.empty())
                    throw TarvoError(82, "an index needs keys");
            } catch (const TarvoError& e) {
                // A new list is checked against every relation again.
                keys = ask_again(e);
                checked = false;
                break;
            }
        }
    }
    // Containers take every record: only an index of its own asks for a selection.
    auto selection = std::make_shared<LazySelection>();
    if (sub_files == 0) selection->text = steps.optional(76);
    // The selection must compile over every relation before any index is built.
    for (const auto& base : bases) {
        expr::StructureFields fields(base->structure());
        CompiledSelection check(fields, selection->text);
    }
    bases.clear();
    for (const Pair& p : pairs) {
        rel::IndexCommand cmd;
        cmd.relation = p.relation;
        cmd.index = p.index;
        cmd.keys = keys;
        cmd.ask_keys_again = ask_again;
        cmd.noted = env.note_indexes;
        cmd.work_bytes = env.work_bytes;
        // A selection that does not compile fails the build, which keeps the previous index.
        if (!selection->text.empty())
            cmd.select = [selection](const rel::RelationStructure& s, const std::uint8_t* rec) { return (*selection)(s, rec); };
        rel::IndexBuildResult r = rel::run_index_command(cmd, *env.relations);
        env.output->line(cmd.index + " " + std::to_string(r.entries) + " / " + std::to_string(r.records));
    }
}

}  // namespace tarvo::ops
