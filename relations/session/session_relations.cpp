#include "relations/session/session_relations.h"

#include <mutex>

#include "host/messages/output_channels.h"
#include "host/runtime/session.h"
#include "host/startup/configuration.h"
#include "language/interpreter/interpreter.h"
#include "relations/computed/computed_fields.h"
#include "relations/foreign/foreign_tables.h"
#include "relations/sharing/write_path.h"
#include "relations/xmldoc/xml_relation.h"

namespace tarvo::rel {

RelationSettings relation_settings(const Configuration& config, std::string_view search_path) {
    RelationSettings r;
    std::size_t start = 0;
    while (start < search_path.size()) {
        std::size_t end = search_path.find(';', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string_view dir = search_path.substr(start, end - start);
        if (!dir.empty()) r.search_path.emplace_back(dir);
        start = end + 1;
    }
    switch (config.setting(RuntimeSetting::SV)) {
    case 0: r.checking = RecordChecking::Off; break;
    case 2: r.checking = RecordChecking::Quiet; break;
    default: r.checking = RecordChecking::On; break;
    }
    r.system_fields_default = config.setting(RuntimeSetting::Data) != 0;
    return r;
}

SessionRelations::SessionRelations() {
    // A damaged record reads as zeros; reads through a relation variable say so in $filerr.
    ctx_.report = [damaged = damaged_](const TarvoError&) { *damaged = true; };
    // Computed-field expressions are checked when a structure loads.
    computed::install_computed_fields(ctx_);
    // dBase tables open wherever relations do.
    foreign::install_foreign_tables(ctx_);
    // So do XML documents, read through the XML reader.
    xmldoc::install_xml_relations(ctx_);
    build_hooks();
}

SessionRelations::~SessionRelations() = default;

void SessionRelations::configure(const RelationSettings& settings) {
    settings_ = settings;
    ctx_.search_path = settings.search_path;
    ctx_.checking = settings.checking;
    ctx_.definitions.system_fields_default = settings.system_fields_default;
    ctx_.cipher_key = settings.cipher_key;
    ctx_.station = settings.station;
    build_hooks();
}

SharingSettings& SessionRelations::sharing() { return write_path_->sharing(); }

void SessionRelations::forget_indexes() { write_path_->forget_indexes(); }

void SessionRelations::set_index_notice(std::function<void(std::string_view)> notice) {
    index_notice_ = std::move(notice);
    write_path_->set_index_notice(index_notice_);
}

void SessionRelations::build_hooks() {
    // The write path keeps a copy of the context to open indexes and journals:
    // it is built again whenever the settings change, keeping the sharing settings.
    SharingSettings sharing = write_path_ ? write_path_->sharing() : SharingSettings{};
    ctx_.hooks = nullptr;
    write_path_.reset();
    write_path_ = std::make_unique<WritePath>(ctx_, sharing, index_notice_);
}

namespace {

// The Session part: one SessionRelations, shared with the holders that may outlive the part.
struct SessionRelationsPart {
    std::shared_ptr<SessionRelations> relations;
};

}  // namespace

std::shared_ptr<SessionRelations> shared_session_relations(Session& session) {
    SessionRelationsPart& part = session.part<SessionRelationsPart>();
    if (!part.relations) {
        part.relations = std::make_shared<SessionRelations>();
        // `$autor` as it stands when a record is written.
        part.relations->context().author_of = [&session]() -> std::string {
            vars::VariableStore& vars = interp::interpreter(session).variables();
            // Defined by the procedure (`.sets $autor = ...`), else a system value of that name.
            if (const vars::Variable* v = vars.find_variable("$autor"); v && v->has_value)
                return v->kind == vars::Kind::number ? v->number.to_string() : v->text;
            std::optional<Value> v = vars.value("$autor");
            if (!v) return {};
            return v->is_text() ? v->text : v->number.to_string();
        };
        part.relations->context().notice = [&session](std::string_view text) { write_line(session, 7, text); };
    }
    return part.relations;
}

SessionRelations& session_relations(Session& session) { return *shared_session_relations(session); }

void inherit_relations_in_workers() {
    static std::once_flag once;
    std::call_once(once, [] {
        interp::register_worker_inherit([](interp::Interpreter& starter, interp::Interpreter& worker) {
            session_relations(worker.session()).configure(session_relations(starter.session()).settings());
        });
    });
}

}  // namespace tarvo::rel
