#pragma once
// The tools over XML documents and tree-structured relations: `xml` (a
// document to a tree-structured relation or its definition), `eml` (such a
// relation written as XML) and `trs` (sorting group occurrences inside its
// records).
#include "relations/operations/command_runner.h"
#include "relations/operations/command_table.h"

namespace tarvo::ops {

void run_xml_tool(AnswerSource& answers, const CommandInfo& c, CommandEnvironment& env);
void run_xml_export(AnswerSource& answers, const CommandInfo& c, CommandEnvironment& env);
void run_tree_sort(Steps& steps, CommandEnvironment& env);

}  // namespace tarvo::ops
