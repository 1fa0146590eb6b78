/*
 * Tests the form parser, name quoting and secret masking. error_of runs the parser and returns the
 * number of the thrown TarvoError, or 0 when parsing succeeds.
 */
#include "relations/odbc/data_source_form.h"

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"

namespace tarvo::odbc_rel {
namespace {

int error_of(const std::string& text) {
    try {
        parse_data_source_form(text);
    } catch (const TarvoError& e) {
        return e.number();
    }
    return 0;
}

TEST(DataSourceForm, PartsOfTheForm) {
    // Single-byte not signs surround a two-line SQL, which keeps its line break because only its
    // ends are trimmed.
    DataSourceForm f = parse_data_source_form("{{[firma;jan;ta;jne]\\pohyb \xAC" "SELECT a\nFROM pohyb\xAC}}");
    EXPECT_EQ(f.source, "firma");
    EXPECT_EQ(f.user, "jan");
    EXPECT_EQ(f.password, "ta;jne");  // everything after the second ';'
    EXPECT_EQ(f.table, "pohyb");
    EXPECT_EQ(f.sql, "SELECT a\nFROM pohyb");
    EXPECT_EQ(parse_data_source_form("{{[firma;jan;x]\\pohyb}}").sql, "");
    // The same form, this time with the two-byte UTF-8 not sign.
    EXPECT_EQ(parse_data_source_form("{{[firma]\\pohyb \xC2\xAC" "SELECT 1\xC2\xAC}}").sql, "SELECT 1");
}

TEST(DataSourceForm, LongSqlAndMissingPartsAreErrors) {
    const std::string sql(kLongestStatement, 'x');
    // Exactly kLongestStatement characters pass, and one more is refused with kStatementTooLong.
    EXPECT_EQ(error_of("{{[firma;jan;x]\\t \xAC" + sql + "\xAC}}"), 0);
    EXPECT_EQ(error_of("{{[firma;jan;x]\\t \xAC" + sql + "y\xAC}}"), kStatementTooLong);
    // A missing source, or a missing table and SQL together, each give 44.
    EXPECT_EQ(error_of("{{[;jan;x]\\t}}"), 44);
    EXPECT_EQ(error_of("{{[firma;jan;x]}}"), 44);
}

TEST(DataSourceForm, NamesAreQuotedIdentifiers) {
    EXPECT_EQ(quoted_table("pohyb", "\""), "\"pohyb\"");
    EXPECT_EQ(quoted_table("sklad.pohyb", "\""), "\"sklad\".\"pohyb\"");
    // A quote inside a name is doubled, so the rest of the name stays inside one identifier.
    EXPECT_EQ(quoted_table("x\"; DROP TABLE y; --", "\""), "\"x\"\"; DROP TABLE y; --\"");
    EXPECT_EQ(quoted_identifier("cena", "`"), "`cena`");
    // A driver that quotes nothing takes plain names only.
    EXPECT_EQ(quoted_table("pohyb_2", ""), "pohyb_2");
    // Without a quote character, ';' and blanks are refused rather than passed on to the driver.
    EXPECT_THROW(quoted_table("x;DROP", ""), TarvoError);
    EXPECT_THROW(quoted_table("a..b", "\""), TarvoError);
}

TEST(DataSourceForm, SecretsAreMaskedInTexts) {
    EXPECT_EQ(without_secret("login jan/heslo77 failed: heslo77", "heslo77"), "login jan/******** failed: ********");
    EXPECT_EQ(without_secret("no password", ""), "no password");
    // A short password masks itself where it stands whole, never inside words.
    EXPECT_EQ(without_secret("index x failed;PWD=x", "x"), "index ******** failed;PWD=********");
}

}  // namespace
}  // namespace tarvo::odbc_rel
