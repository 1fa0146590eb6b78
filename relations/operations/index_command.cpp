#include "relations/operations/index_command.h"

#include <cstdio>
#include <memory>

#include "host/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "language/expr/structure_fields.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/key_list.h"
#include "relations/operations/record_flow.h"

namespace tarvo::ops {
namespace {

bool is_container(const std::string& name) {
    return name.size() >= 2 && name.compare(name.size() - 2, 2, "__") == 0;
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
    rel::IndexCommand cmd;
    cmd.relation = steps.required(73);
    // A `+` after the index name is kept off the name.
    cmd.index = split_flags(steps.required(74), "+").first;
    rel::IndexBuildResult r;
    if (is_container(cmd.index)) {
        r = rel::run_index_command(cmd, *env.relations);
        env.output->line(cmd.index + " " + std::to_string(r.entries));
        return;
    }
    // The key list is checked against the relation before the selection is
    // asked for, so that a wrong list is answered again in its own place.
    auto ask_again = [&steps, &env](const TarvoError& e) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", e.number() % 1000);
        env.output->line(from_utf8("Chyba číslo ") + number + ": " + e.detail());
        return steps.required(75);
    };
    cmd.keys = steps.required(75);
    std::unique_ptr<rel::RelationFile> base;
    try {
        base = open_source(cmd.relation, *env.relations).file;
    } catch (const TarvoError&) {
        // The build reports a relation it cannot index with its own number.
    }
    if (base) {
        for (;;) {
            try {
                if (rel::compile_key_list(base->structure(), cmd.keys, true).parts.empty())
                    throw TarvoError(82, "an index needs keys");
                break;
            } catch (const TarvoError& e) {
                cmd.keys = ask_again(e);
            }
        }
        base.reset();
    }
    cmd.ask_keys_again = ask_again;
    auto selection = std::make_shared<LazySelection>();
    selection->text = steps.optional(76);
    // A selection that does not compile fails the build, which keeps the previous index.
    if (!selection->text.empty())
        cmd.select = [selection](const rel::RelationStructure& s, const std::uint8_t* rec) { return (*selection)(s, rec); };
    r = rel::run_index_command(cmd, *env.relations);
    env.output->line(cmd.index + " " + std::to_string(r.entries) + " / " + std::to_string(r.records));
}

}  // namespace tarvo::ops
