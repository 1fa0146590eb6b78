#pragma once
// The files of an HTML help project made from a formatted document: the
// project file (always the same), the contents and index site maps, the
// topic map and the alias lines to append to the project. Texts are in
// Windows-1250, lines end with CR LF.
#include <string>

#include "output/document/document.h"

namespace tarvo::help_project {

std::string project_file();                             // "d.hhp"
std::string contents_file(const doc::Document& d);      // "d.hhc": one entry per heading, nested by level
std::string index_file(const doc::Document& d);         // "d.hhk": one entry per index keyword
std::string topic_map(const doc::Document& d);          // "d.h": "#define X00012 00012"
std::string alias_lines(const doc::Document& d);        // "dopl.txt": "X00012=0003.htm#00012", then the map section

}  // namespace tarvo::help_project
