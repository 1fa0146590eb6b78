/*
 * Works out which rows of a data source's table a relation has changed, added or dropped, and
 * sends those changes back to the table. remember() is called once per fetched row, in fetch
 * order, and stores the hashes and key values that write_back() uses later; `image` holds the same
 * rows as records 1..n in that order. write_back() first matches live records to unchanged fetched
 * rows by their bytes, then sorts the rest into updates, deletions and insertions, refusing before
 * the transaction starts when it cannot tell the rows apart. It then sends deletions, updates and
 * insertions in one transaction, which is rolled back on any exception.
 */
#include "relations/odbc/table_write_back.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/odbc/column_values.h"
#include "relations/odbc/data_source_form.h"

namespace tarvo::odbc_rel {
namespace {

// A view of the field's stored bytes in the record; every comparison and hash here works on these
// raw bytes, not on decoded values.
std::string_view field_bytes(const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    return {reinterpret_cast<const char*>(rec + f.first_byte()), static_cast<std::size_t>(f.byte_count())};
}

// Order-dependent hash mixing: equal byte sequences always give equal results, but different ones
// can collide, so every hash hit is confirmed by comparing bytes.
std::size_t combine(std::size_t seed, std::string_view bytes) {
    return seed ^ (std::hash<std::string_view>{}(bytes) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A failure while the transaction is open that is not the driver's.
struct Refused {
    std::string reason;
};

}  // namespace

// Library and environment failures become kNoEnvironment; every other stage becomes
// kConnectFailed. The message goes through without_secret with the password.
void TableLink::failed(const odbc::OdbcFailure& e) const {
    throw TarvoError(e.stage() == odbc::Stage::Library || e.stage() == odbc::Stage::Environment ? kNoEnvironment : kConnectFailed,
                     without_secret("ODBC " + source + " " + table + ": " + e.what(), password));
}

void TableLink::refuse(const std::string& reason) const {
    throw TarvoError(kConnectFailed, without_secret("ODBC " + source + " " + table + ": " + reason, password));
}

// r.hash covers every column and r.key_hash only the key columns, so a record can be found again
// either whole or by its key.
void TableLink::remember(const std::uint8_t* rec, const odbc::Cursor& row) {
    const rel::RelationStructure& s = image->structure();
    FetchedRow r;
    for (const TableColumn& c : columns) r.hash = combine(r.hash, field_bytes(s.fields[c.field], rec));
    for (std::size_t k : key) {
        const TableColumn& c = columns[k];
        r.key_hash = combine(r.key_hash, field_bytes(s.fields[c.field], rec));
        bool exact = true;
        r.key.push_back(fetched_text(c.family, row, c.field, exact));
        // A NULL key value (empty optional) or one that fetched_text reports as not exact cannot
        // address the row in a WHERE clause, so the row is marked as not addressable.
        if (!exact || !r.key.back()) r.addressable = false;
    }
    fetched.push_back(std::move(r));
}

void TableLink::write_back(rel::RelationFile& file) {
    file.follow_replacement();  // a sort puts its result in place of the station's file
    const rel::RelationStructure& s = file.structure();
    const std::size_t length = file.record_length();
    std::vector<std::uint8_t> rec(length), old(length);
    // Hashes either the key columns (`only`, as indexes into `columns`) or every column, with the
    // same mixing as remember(), so the results can be compared with FetchedRow::hash and
    // key_hash.
    auto fields_hash = [&](const std::vector<std::size_t>* only, const std::uint8_t* r) {
        std::size_t h = 0;
        if (only) {
            for (std::size_t k : *only) h = combine(h, field_bytes(s.fields[columns[k].field], r));
        } else {
            for (const TableColumn& c : columns) h = combine(h, field_bytes(s.fields[c.field], r));
        }
        return h;
    };
    auto same = [&](const std::vector<std::size_t>* only, const std::uint8_t* a, const std::uint8_t* b) {
        auto one = [&](const TableColumn& c) { return field_bytes(s.fields[c.field], a) == field_bytes(s.fields[c.field], b); };
        if (only) return std::all_of(only->begin(), only->end(), [&](std::size_t k) { return one(columns[k]); });
        return std::all_of(columns.begin(), columns.end(), one);
    };
    // Fetched row i is image record i + 1. The shared `old` buffer is overwritten on each call, so
    // only one returned pointer is used at a time.
    auto fetched_record = [&](std::size_t i) {
        image->read(static_cast<std::uint32_t>(i + 1), old.data());
        return old.data();
    };

    // 1. The relation's live records that are fetched rows as they were
    // (wherever a sort put them) are left alone; the others are `leftover`.
    std::vector<char> matched(fetched.size(), 0);
    std::vector<std::uint32_t> leftover;
    std::unordered_multimap<std::size_t, std::size_t> by_hash;
    // With `replace` nothing is matched: every fetched row is deleted and every live record is
    // inserted.
    if (!replace)
        for (std::size_t i = 0; i < fetched.size(); ++i) by_hash.emplace(fetched[i].hash, i);
    const std::uint32_t count = file.record_count();
    for (std::uint32_t n = 1; n <= count; ++n) {
        int status = file.read(n, rec.data());
        // Deleted records and reads past the end count as neither matched nor leftover.
        if (status == rel::kPastEnd || (status & rel::kDeletedBit)) continue;
        bool found = false;
        if (!replace) {
            auto [b, e] = by_hash.equal_range(fields_hash(nullptr, rec.data()));
            for (; b != e; ++b)
                if (same(nullptr, rec.data(), fetched_record(b->second))) {
                    matched[b->second] = 1;
                    // Erasing the entry stops a second identical record from claiming the same
                    // fetched row. For example, if row A was fetched once and the relation holds A
                    // twice, the second copy ends up as a leftover.
                    by_hash.erase(b);
                    found = true;
                    break;
                }
        }
        if (!found) leftover.push_back(n);
    }

    // 2. What the leftovers and the fetched rows no longer there mean.
    struct Change {
        std::size_t row;
        std::uint32_t record;
        std::vector<std::size_t> columns;
    };
    std::vector<Change> changes;
    std::vector<std::size_t> gone;
    std::vector<std::uint32_t> added;
    // With `replace`, `matched` stays all zero, so any fetched row at all counts as missing here.
    const bool any_missing = std::find(matched.begin(), matched.end(), 0) != matched.end();
    if (key.empty()) {
        // Without a key only new rows can be added (and a whole table replaced).
        if (any_missing && !(replace && whole)) refuse(no_key);
        added = leftover;
    } else if (replace) {
        for (std::size_t i = 0; i < fetched.size(); ++i) {
            if (!fetched[i].addressable) refuse("a row to replace has a key value that is NULL or longer than its field");
            gone.push_back(i);
        }
        added = leftover;
    } else {
        std::unordered_multimap<std::size_t, std::size_t> by_key;
        for (std::size_t i = 0; i < fetched.size(); ++i)
            if (!matched[i]) by_key.emplace(fetched[i].key_hash, i);
        std::vector<std::pair<std::size_t, std::uint32_t>> pairs;
        std::vector<std::uint32_t> unpaired;
        for (std::uint32_t n : leftover) {
            file.read(n, rec.data());
            std::vector<std::size_t> same_key;
            // Only fetched rows not yet matched are candidates, including those claimed by earlier
            // leftovers in this loop.
            auto [b, e] = by_key.equal_range(fields_hash(&key, rec.data()));
            for (; b != e; ++b)
                if (!matched[b->second] && same(&key, rec.data(), fetched_record(b->second))) same_key.push_back(b->second);
            // Two unmatched fetched rows with the same stored key bytes, whose driver values were
            // cut to fit, leave the record ambiguous.
            if (same_key.size() > 1)
                refuse("fetched rows whose key values do not fit their fields cannot be told apart (record " + std::to_string(n) + ")");
            if (same_key.empty()) {
                unpaired.push_back(n);
                continue;
            }
            matched[same_key[0]] = 1;
            pairs.push_back({same_key[0], n});
        }
        // A record at the place of a fetched row that is gone is that row with its key changed.
        for (std::uint32_t n : unpaired) {
            // This pairing goes by position. For example, with three rows fetched, record 2 whose
            // key was edited pairs with fetched row index 1 if that row is still unmatched, and
            // the key column shows up among its changed columns.
            if (n <= fetched.size() && !matched[n - 1]) {
                matched[n - 1] = 1;
                pairs.push_back({n - 1, n});
            } else {
                added.push_back(n);
            }
        }
        for (auto [i, n] : pairs) {
            file.read(n, rec.data());
            const std::uint8_t* was = fetched_record(i);
            Change c{i, n, {}};
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const rel::FieldDescriptor& f = s.fields[columns[k].field];
                // Only fields whose stored bytes differ are written, so an update sets just the
                // changed columns.
                if (field_bytes(f, rec.data()) == field_bytes(f, was)) continue;
                if (!columns[k].in_table) refuse("column " + columns[k].name + " is not a column of the table");
                c.columns.push_back(k);
            }
            // The WHERE clause uses the fetched key values, so even a row whose key stayed the
            // same is refused when that key is NULL or was cut.
            if (!fetched[i].addressable) refuse("a changed row has a key value that is NULL or longer than its field");
            changes.push_back(std::move(c));
        }
        for (std::size_t i = 0; i < fetched.size(); ++i)
            if (!matched[i]) {
                if (!fetched[i].addressable) refuse("a deleted row has a key value that is NULL or longer than its field");
                gone.push_back(i);
            }
    }
    // Replacing the whole table still goes on with no other change, because its rows must be
    // deleted.
    if (changes.empty() && gone.empty() && added.empty() && !(replace && whole)) return;  // the table is left alone

    // 3. One transaction: deletions, updates, insertions.
    if (notice) notice(from_utf8("Aktualizace tabulky ") + table);
    std::string where;
    std::vector<odbc::Column> key_parameters;
    // The WHERE clause is built from the fetched key values, so it finds a row by its key as it
    // was, even if the relation has changed that key since.
    for (std::size_t k : key) {
        where += (where.empty() ? " WHERE " : " AND ") + columns[k].quoted + " = ?";
        key_parameters.push_back(columns[k].described);
    }
    try {
        try {
            connection->begin();
            if (replace && whole) connection->execute("DELETE FROM " + quoted_table);
            // Deletions come first, so an insertion or key change in the same transaction does not
            // meet a row that is about to be deleted and still holds that key value.
            if (!gone.empty()) {
                odbc::Prepared erase(*connection, "DELETE FROM " + quoted_table + where, key_parameters);
                for (std::size_t i : gone) erase.execute(fetched[i].key);
            }
            // Changes that touch the same set of columns share one prepared UPDATE, keyed by that
            // set of column indexes.
            std::map<std::vector<std::size_t>, std::unique_ptr<odbc::Prepared>> updates;
            for (const Change& c : changes) {
                if (c.columns.empty()) continue;
                std::unique_ptr<odbc::Prepared>& update = updates[c.columns];
                if (!update) {
                    std::string set;
                    std::vector<odbc::Column> parameters;
                    for (std::size_t k : c.columns) {
                        set += (set.empty() ? "" : ", ") + columns[k].quoted + " = ?";
                        parameters.push_back(columns[k].described);
                    }
                    // The statement's parameters are the new values of the changed columns
                    // followed by the key values that the WHERE clause binds.
                    parameters.insert(parameters.end(), key_parameters.begin(), key_parameters.end());
                    update = std::make_unique<odbc::Prepared>(*connection, "UPDATE " + quoted_table + " SET " + set + where, parameters);
                }
                file.read(c.record, rec.data());
                std::vector<std::optional<std::string>> values;
                for (std::size_t k : c.columns) values.push_back(take_value(s.fields[columns[k].field], columns[k].family, rec.data()));
                values.insert(values.end(), fetched[c.row].key.begin(), fetched[c.row].key.end());
                // A count of zero affected rows means no row of the table has the fetched key any
                // more; throwing here makes the catch below roll back.
                if (update->execute(values) == 0) throw Refused{"a changed row is no longer in the table (record " + std::to_string(c.record) + ")"};
            }
            if (!added.empty()) {
                std::string names, marks;
                std::vector<odbc::Column> parameters;
                std::vector<std::size_t> written;
                for (std::size_t k = 0; k < columns.size(); ++k) {
                    // Columns that are not the table's are left out of the INSERT, so their values
                    // in added records are not written.
                    if (!columns[k].in_table) continue;
                    names += (names.empty() ? "" : ",") + columns[k].quoted;
                    marks += marks.empty() ? "?" : ",?";
                    parameters.push_back(columns[k].described);
                    written.push_back(k);
                }
                odbc::Prepared add(*connection, "INSERT INTO " + quoted_table + " (" + names + ") VALUES (" + marks + ")", parameters);
                std::vector<std::optional<std::string>> values(written.size());
                for (std::uint32_t n : added) {
                    file.read(n, rec.data());
                    for (std::size_t j = 0; j < written.size(); ++j)
                        values[j] = take_value(s.fields[columns[written[j]].field], columns[written[j]].family, rec.data());
                    add.execute(values);
                }
            }
            connection->commit();
        } catch (...) {
            try {
                connection->rollback();
            } catch (const odbc::OdbcFailure&) {
            }
            throw;
        }
    } catch (const odbc::OdbcFailure& e) {
        failed(e);
    } catch (const Refused& r) {
        refuse(r.reason);
    }
}

}  // namespace tarvo::odbc_rel
