#pragma once
// The document formatter's tools: `chm` (the pages and an HTML help
// project), `htm` (the pages alone) and `nak` (the text for printing with
// its table of contents "obsah.txt").
//
// The answer to "Text v souboru? " is the document's name, optionally
// followed after a blank by the folder the files go to (the current
// directory when none); a name with blanks is written in double quotes.
#include <string>

#include "relations/files/relation_context.h"
#include "relations/operations/steps.h"

namespace tarvo::help_project {

enum class DocumentTool { chm, htm, nak };

inline constexpr const char* kChmSwitches = "obigkbtpnshluo00r200tikostpotrdiod";
inline constexpr const char* kNakSwitches = "obigkbtpnshluo88r200tikostpotrde";
inline constexpr const char* kHtmSwitches = "hligkbtpnshluo88r200tikostpotr";

struct ToolEnvironment {
    rel::RelationContext* relations = nullptr;  // the search path, the path mapper, the station
    // Whether a document that cannot be opened may be asked for again (the
    // user answers); from a procedure it is error 44.
    bool interactive = false;
    std::function<void(const std::string&)> message;  // a line on the screen
};

// Runs the tool; false when it ended on an empty answer without writing.
bool run_document_tool(DocumentTool tool, ops::AnswerSource& answers, ToolEnvironment& env);

}  // namespace tarvo::help_project
