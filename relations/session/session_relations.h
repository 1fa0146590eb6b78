#pragma once
// The relation context of one session: built once from the run's
// configuration and handed to every caller that reads or writes relation
// files (the relation variables, the operations, sum()). It owns the hooks
// the record writer calls (locks and journal between stations, container
// index upkeep), so whoever writes through the context gets them.
// A Session part: rel::session_relations(session).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/sharing/sharing_settings.h"

namespace tarvo {
class Session;
struct Configuration;
}  // namespace tarvo

namespace tarvo::rel {

class WritePath;

// What the run's configuration says about relation files.
struct RelationSettings {
    std::vector<std::string> search_path;  // directories as configured (`\` and drives allowed)
    RecordChecking checking = RecordChecking::On;
    bool system_fields_default = false;    // new structures get #cv, #dv, #dz, #au
    std::string cipher_key;                // the run's key; empty: none
    int station = -1;                      // names the station's temporary files; -1: unknown
};

// The settings of a configuration: the search path (`;`-separated), record
// checking from SV (`+` on, `!` quiet, else off) and system fields by default
// from the setting without letters (column 57, `+` or `!`).
RelationSettings relation_settings(const Configuration& config, std::string_view search_path);

class SessionRelations {
public:
    SessionRelations();
    ~SessionRelations();
    SessionRelations(const SessionRelations&) = delete;
    SessionRelations& operator=(const SessionRelations&) = delete;

    // Takes the configured settings, at the start of the run before any file
    // is opened; the hooks are built anew with them.
    void configure(const RelationSettings& settings);

    const RelationSettings& settings() const { return settings_; }
    RelationContext& context() { return ctx_; }
    SharingSettings& sharing();
    // Shows "Index je poskozen!!" for an index a write cannot keep; kept when
    // the settings change.
    void set_index_notice(std::function<void(std::string_view)> notice);
    // Forgets the open indexes (after entries were added outside the writer).
    void forget_indexes();

    // Whether a damaged record was met (and read as zeros) since the last call.
    bool take_damage() {
        bool d = *damaged_;
        *damaged_ = false;
        return d;
    }

private:
    void build_hooks();

    RelationSettings settings_;
    RelationContext ctx_;
    std::shared_ptr<bool> damaged_ = std::make_shared<bool>(false);
    std::unique_ptr<WritePath> write_path_;
    std::function<void(std::string_view)> index_notice_;
};

// Worker sessions take the relation settings of the session that starts
// them (registered once).
void inherit_relations_in_workers();

// The session's relations (created on first use, which connects `$autor`
// of the session's interpreter to the record writer's `#au` stamp).
SessionRelations& session_relations(Session& session);
// The same, for a holder whose files may still close while the session's
// parts go (the relation variables).
std::shared_ptr<SessionRelations> shared_session_relations(Session& session);

}  // namespace tarvo::rel
