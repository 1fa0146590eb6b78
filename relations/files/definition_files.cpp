/*
 * Writes relation definitions to disk and compiles a definition source into files. save_definition
 * maps the user's name to a path and replaces the file whole: with the structure's image bytes
 * when it carries kFlagImage, and with its text form otherwise. compile_source_file reads the
 * whole source and compiles it against the context's definitions. It then claims each existing
 * data file it will replace. Last, it writes each relation's .rdf and empty .rda in the source's
 * directory and returns their names and record widths.
 */
#include "relations/files/definition_files.h"

#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/structure/definition_source.h"
#include "relations/structure/text_definition.h"

namespace tarvo::rel {

void save_definition(const std::string& name, const RelationStructure& s, const RelationContext& ctx) {
    std::string path = map_path(ctx, name);
    if (s.flags & kFlagImage) {
        auto img = s.to_image();
        replace_file(path, std::string_view(reinterpret_cast<const char*>(img.data()), img.size()));
    } else {
        replace_file(path, write_text_definition(s));
    }
}

std::vector<CompiledRelation> compile_source_file(const std::string& rsd_name, const RelationContext& ctx,
                                                  const ReplaceClaim& claim) {
    // A name without an extension gets .rsd, so "stock" reads stock.rsd; "stock.txt" is read as
    // written.
    std::string path = map_path(ctx, extension_of(rsd_name).empty() ? rsd_name + ".rsd" : rsd_name);
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable source is error 44, reported with the name as the user wrote it.
    if (!in) throw TarvoError(44, rsd_name);
    std::ostringstream ss;
    ss << in.rdbuf();
    auto relations = compile_definition_source(ss.str(), ctx.definitions);
    std::string dir;
    std::size_t slash = path.rfind('/');
    // dir keeps the trailing slash, so dir + name forms a sibling path; a path with no slash
    // leaves dir empty and the files go to the current directory.
    if (slash != std::string::npos) dir = path.substr(0, slash + 1);
    // Every data file to be replaced is claimed before the first is written.
    std::vector<std::shared_ptr<void>> claimed;
    // The claims stay in `claimed` until the function leaves, so they are held across every write
    // below.
    if (claim)
        for (const auto& r : relations)
            if (file_exists(dir + r.name + ".rda")) claimed.push_back(claim(dir + r.name + ".rda"));
    std::vector<CompiledRelation> out;
    for (const auto& r : relations) {
        RelationContext plain = ctx;
        // dir already comes from a mapped path, so the identity mapping keeps it from being mapped
        // a second time.
        plain.map_path = [](const std::string& n) { return n; };
        save_definition(dir + r.name + ".rdf", r.structure, plain);
        RelationFile::create(dir + r.name + ".rda", r.structure, plain);
        out.push_back({r.name, r.structure.record_words});
    }
    return out;
}

}  // namespace tarvo::rel
