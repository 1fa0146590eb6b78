#pragma once
// `opt`: a relation printed as a table. Every page starts with the main
// heading (and "Strana n" when the list has pages), a blank line, the
// column headings and a rule; one line per selected record follows. Columns
// marked `+` are added up: a "Součet" line after each group of equal
// subtotal keys and a "Celkem" line at the end.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/print/paged_output.h"
#include "platform/codepages/export_text.h"
#include "relations/operations/command_runner.h"
#include "relations/operations/virtual_relation.h"

namespace tarvo::ops {

struct TableColumn {
    std::string field;
    std::string title;  // empty: the field's name
    int width = 0;      // 0: the wider of the field's display width and the title
    bool total = false; // `+`: added up
};

struct TableRequest {
    int width = 80;                  // longest line without the margin (5-280)
    std::string relation;
    std::vector<JoinedPart> joined;  // the relation as a virtual relation
    std::string block;               // applied to each record before it is selected
    std::string keys;                // subtotal keys; empty: none
    std::vector<TableColumn> columns;
    std::string heading;
    std::string selection;
    // With the switch `ht`: an HTML page with a table instead of print
    // lines; the value's tens digit (above 10) is the heading level.
    bool html = false;
    int html_level = 1;
    // With the switch `xm`: an XML document, one element per record; the
    // value's bits: 1 a data island around it, 4 data types of the fields.
    bool xml = false;
    int xml_bits = 0;
    // The page's encoding: code page 1250, or UTF-8 when the units digit of
    // the `ht` or `xm` value has bit 2 (`ht:12`, `xm:2`, `xm:7`).
    ExportEncoding encoding = ExportEncoding::kWindows1250;
    // Set: only the records it holds true for are printed (`et:1`, the
    // grid's marks by record number).
    std::function<bool(std::uint32_t)> marked;
    // Set: the records in this order (`id`, the grid's index), else in the
    // relation's own order.
    std::shared_ptr<const std::vector<std::uint32_t>> order;
    bool deleted_too = false;  // `vm:1`: deleted records are printed as well
};

// Markup escapes of HTML text: ' " & < > and the euro sign (code 128).
std::string html_escaped(std::string_view text);

// The name a list gives a relation typed as `spec`: its alias, else the
// definition's name without directory and extension (`zbozi zbozi.rda` ->
// `zbozi`).
std::string relation_title(std::string_view spec);
// A text made a valid XML element name: characters a name cannot hold become
// `_`, and a name cannot start with a digit.
std::string xml_name(std::string_view text);

// Parses one answer of printed fields: items "NAME[:width][+]" separated by
// `,` or blanks. Error 69 names an item that is not a field of `s`.
std::vector<TableColumn> parse_table_columns(std::string_view answer, const rel::RelationStructure& s);

// Returns the number of records printed. An empty relation writes
// "Prázdná relace" to `messages`, no record selected "Požadovaná sestava
// (protokol) je prázdná"; `out` then gets nothing.
std::uint32_t print_table(const TableRequest& r, rel::RelationContext& ctx, print::PrintOutput& out,
                          print::PageLayout layout, print::PrintOutput& messages);

// The command: steps 83, 84 (16-18), 85, 86, 87/88 with 120 per field, 89,
// 90. With the switch `tf` (the table a caller such as the grid describes in
// a parameter file) the steps are 84, one column line of 87 ("NAME:www[+]"
// items), "En", one heading line (120) per column, 89 and 90; the line width
// is the second value of `fo`, no block and no subtotal keys are asked (a
// width after the switch list reads the ordinary steps, `tf` or not).
void run_table_listing(AnswerSource& answers, CommandEnvironment& env);

}  // namespace tarvo::ops
