#pragma once
// What relation files need from the session and the configuration, passed
// in by the caller: search path, record checking, definition settings, the
// author stamp, the clock. Nothing here is global.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/structure/definition_options.h"
#include "relations/structure/relation_structure.h"

namespace tarvo {
class TarvoError;
}

namespace tarvo::rel {

enum class RecordChecking { Off, On, Quiet };

class RelationHooks;
class RelationFile;

// How a foreign table (a dBase file) is opened: an existing one for reading
// or writing, or made anew from a structure of this system.
enum class ForeignOpen { Read, Write, Create };

struct RelationContext {
    // Directories searched for relative names, in order, after the working directory.
    std::vector<std::string> search_path;
    RecordChecking checking = RecordChecking::On;
    DefinitionOptions definitions;
    bool cache_on_create = false;     // give new data files a cache area
    bool compress_memos = true;       // deflate memo texts when that makes them shorter
    bool lock_writes = true;          // take the header byte lock around record writes
    std::string author;               // value of $autor, empty when undefined
    // The value of $autor at the moment of a write; when set it takes the
    // place of `author`, so a change of the variable reaches open files.
    std::function<std::string()> author_of;
    bool keep_author = false;         // leave #au alone (the command ari)
    // Current date and time; empty means the system clock.
    std::function<DateTime()> now;
    // Reports an error that does not end the reading (339 for a damaged
    // record); empty means throw it.
    std::function<void(const TarvoError&)> report;
    // Locks, journal and index maintenance installed by the sharing and
    // index layers; null means this process's own header lock only.
    RelationHooks* hooks = nullptr;
    // Maps a name as the user wrote it (drive letters, '\') to a path of this
    // system; empty means the name is used as it is.
    std::function<std::string(const std::string&)> map_path;
    // The key set for the run: new data files are enciphered with it, and
    // enciphered files need it (197 without it). Empty: no key.
    std::string cipher_key;
    // Names (without directory, any letter case) of files to encipher even
    // when the run sets no key; creating one without a key is error 197.
    std::vector<std::string> encipher_files;
    // Compiles a computed field's expression (arithmetic block) for a
    // structure being loaded; empty leaves stored compiled forms as they are.
    std::function<std::vector<std::uint16_t>(const RelationStructure&, const FieldDescriptor&)> compile_computed;
    // The values of a structure's computed fields for a record just read:
    // gives the function that fills them in, or an empty one when the
    // structure has none. The structure must outlive the function.
    std::function<std::function<void(std::uint8_t*)>(const RelationStructure&)> computed_values;
    // Opens a dBase table as a relation, installed by the foreign-table
    // layer; `own` is the structure laid out as its records when it is made
    // anew. Empty: dBase tables cannot be opened (44).
    std::function<std::unique_ptr<RelationFile>(const RelationContext&, const std::string& path, ForeignOpen how,
                                                 const RelationStructure* own)>
        open_foreign;
    // Opens a file of fixed-length foreign records with structure `s`;
    // `flags` are the reference's (`"` CR LF after every record, `<` no line
    // end). Empty: such files cannot be opened (44).
    std::function<std::unique_ptr<RelationFile>(const RelationContext&, const std::string& path, ForeignOpen how,
                                                 const RelationStructure& s, const std::string& flags)>
        open_foreign_records;
    // Opens an XML document (`path`) as a relation read by the operations,
    // installed by the XML reader; `name` is the relation's name. Empty: an
    // XML document cannot stand as a relation (44).
    std::function<std::unique_ptr<RelationFile>(const RelationContext&, const std::string& path, const std::string& name)>
        open_xml;
    // Serial number of the last structure loaded; each resolution counts up.
    std::uint16_t relation_counter = 0;
    // Shows a line on the message line (a data source's "Aktualizace tabulky");
    // empty: nothing is shown.
    std::function<void(std::string_view)> notice;
    // Station number of the run, for the names of its temporary files; -1
    // when unknown (names of this process then, left behind by a kill).
    int station = -1;
};

}  // namespace tarvo::rel
