#pragma once
// The record-to-record operations: restriction and projection, union,
// aggregation and extension (join). Each is one sequential pass over its
// inputs in large blocks; join and aggregation need inputs sorted by their
// keys and check that order as they go.
#include <cstdint>
#include <string>
#include <vector>

#include "output/print/print_output.h"
#include "relations/files/relation_context.h"
#include "relations/operations/virtual_relation.h"

namespace tarvo::ops {

struct RestrictRequest {
    std::string source;        // relation reference
    std::string target;        // relation reference
    bool append = false;       // `+` on the target
    std::string source_block;  // applied to each source record first
    std::string selection;     // records that fail it are skipped
    std::string block;         // applied to each target record before it is written
    std::vector<JoinedPart> joined;  // the source as a virtual relation
};

struct CopyResult {
    std::uint32_t read = 0;
    std::uint32_t written = 0;
};

CopyResult restrict_relation(const RestrictRequest& r, rel::RelationContext& ctx);

// Appends every record of each source data file, read through `definition`,
// to `target`. No sources leaves the target unchanged.
CopyResult union_files(const std::string& definition, const std::string& target, const std::vector<std::string>& sources,
                       rel::RelationContext& ctx);

struct SumRequest {
    std::string source;
    std::vector<JoinedPart> joined;    // the source as a virtual relation
    std::string target;
    bool append = false;
    std::string keys;                  // aggregation keys
    std::vector<std::string> summed;   // fields to add up (empty: none)
    std::vector<std::string> into;     // target fields receiving them (empty: the same names)
    std::string counter;               // field receiving each group's record count (empty: none)
    std::string selection;
    std::string input_block;           // on each selected input record
    std::string running_block;         // on the sum record after each input record
    std::string final_block;           // on each finished sum record
};

// Error 107 when `into` and `summed` differ in length; an input out of key
// order ends the operation with an error naming the record.
CopyResult aggregate(const SumRequest& r, rel::RelationContext& ctx);

struct JoinRequest {
    std::string extended;     // t1
    std::string extending;    // t2
    std::string result;       // t3
    bool append = false;
    std::string keys;         // in t1
    std::string other_keys;   // in t2 (empty: the same list)
    std::string error_title;  // heading of the error protocol
    std::string select1, select2, select3;
    std::string block;        // applied to each t3 record
    bool keep_unmatched = false;  // write unmatched t1 records with empty t2 fields
};

struct JoinResult {
    std::uint32_t read = 0;
    std::uint32_t written = 0;
    std::uint32_t unmatched = 0;
    std::uint32_t duplicates = 0;
};

// Unmatched t1 records and duplicate t2 keys go to `protocol`.
JoinResult join_relations(const JoinRequest& r, rel::RelationContext& ctx, print::PrintOutput& protocol);

// Error of an input not sorted by the keys an operation merges on.
inline constexpr int kErrorUnsorted = 0;

}  // namespace tarvo::ops
