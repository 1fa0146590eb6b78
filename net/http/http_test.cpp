/*
 * Unit tests for the HTTP request and answer helpers. They cover how host and path texts become a
 * URL and a body kind, which inputs are refused and with which error number, how paths are
 * percent-encoded, how bodies are prepared by kind, how a Last-Modified header becomes a
 * date-time, and how PDF and XML answers are cut down.
 */
#include <gtest/gtest.h>

#include <functional>

#include "host/messages/tarvo_error.h"
#include "language/values/day_code.h"
#include "net/http/http_answer.h"
#include "net/http/http_request.h"

namespace tarvo::http {
namespace {

// Runs f and returns the number of the TarvoError it throws, or 0 when it returns normally; any
// other exception passes through to the test.
int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const TarvoError& e) {
        return e.number();
    }
    return 0;
}

TEST(HttpRequest, HostPortFlagsPathAndBody) {
    struct Case {
        const char* host;
        const char* path;
        const char* url;
        BodyKind body;
        const char* file;
    } cases[] = {
        {"www.x.cz", "/a/b.txt", "http://www.x.cz/a/b.txt", BodyKind::none, ""},
        {"127.0.0.1:8080", "kurzy.xml", "http://127.0.0.1:8080/kurzy.xml", BodyKind::none, ""},
        {"www.x.cz:0", "/", "http://www.x.cz/", BodyKind::none, ""},
        {"www.x.cz:8388608", "/", "https://www.x.cz/", BodyKind::none, ""},
        {"https://eet.cz:443/", "ws/v3 #zprava.xml", "https://eet.cz:443/ws/v3", BodyKind::xml, "zprava.xml"},
        {"x.cz", "/post !form.txt", "http://x.cz/post", BodyKind::form, "form.txt"},
        {"x.cz", "/bin !bdata.bin", "http://x.cz/bin", BodyKind::binary, "data.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        HttpRequest r;
        set_host(r, c.host);
        set_path_and_body(r, c.path);
        EXPECT_EQ(r.url(), c.url);
        EXPECT_EQ(r.body_kind, c.body);
        EXPECT_EQ(r.body_file, c.file);
    }
}

// A line break in anything that goes into the request line or a header is
// refused before anything is sent.
TEST(HttpRequest, LineBreaksAndBadHostsRefused) {
    HttpRequest r;
    // Error 16 for line breaks, user info and a non-numeric port; 44 when the body file cannot be
    // read.
    EXPECT_EQ(error_of([&] { set_path_and_body(r, "/a\r\nX-Injected: 1"); }), 16);
    EXPECT_EQ(error_of([&] { set_host(r, "x.cz\r\nHost: y"); }), 16);
    EXPECT_EQ(error_of([&] { set_host(r, "user@x.cz"); }), 16);
    EXPECT_EQ(error_of([&] { set_host(r, "x.cz:abc"); }), 16);
    EXPECT_EQ(error_of([&] { refuse_control_characters("heslo\nX: y", "password"); }), 16);
    EXPECT_EQ(error_of([&] { load_body(r, "/nonexistent/body.txt"); }), 44);
}

TEST(HttpRequest, PathsEncodedForTheWire) {
    EXPECT_EQ(encoded_path("/a b/ceník.xml?x=1&y=%41"), "/a%20b/cen%C3%ADk.xml?x=1&y=%41");
}

TEST(HttpRequest, BodiesPreparedByTheirKind) {
    // A form body loses one trailing CRLF only, XML loses every CRLF, binary stays byte for byte.
    EXPECT_EQ(prepared_body(BodyKind::form, "a=1&b=2\r\n"), "a=1&b=2");
    EXPECT_EQ(prepared_body(BodyKind::form, "a=1\r\n\r\n"), "a=1\r\n");
    EXPECT_EQ(prepared_body(BodyKind::xml, "<a>\r\n <b/>\r\n</a>\r\n"), "<a> <b/></a>");
    EXPECT_EQ(prepared_body(BodyKind::binary, "\x01\r\n\x02\r\n"), "\x01\r\n\x02\r\n");
}

TEST(HttpAnswer, LastModifiedIsADateTime) {
    auto v = last_modified_value("Tue, 05 Jan 2016 00:30:12 GMT");
    ASSERT_TRUE(v);
    // Expected value in tenths of a second: the day code times tenths per day, plus 00:30:12 as 30
    // × 600 + 12 × 10 = 18120 tenths.
    EXPECT_EQ(*v, static_cast<std::int64_t>(day_code(2016, 1, 5)) * kTenthsPerDay + 30 * 600 + 12 * 10);
    EXPECT_FALSE(last_modified_value(""));
    EXPECT_FALSE(last_modified_value("Tue, 05 Foo 2016 00:30:12 GMT"));
}

TEST(HttpAnswer, CutDownOfPdfAndXml) {
    // PDF drops what precedes "%PDF"; XML drops the byte-order mark and everything before the
    // first '<' and removes CRLFs, and with the flag true also drops what follows the last '>'.
    EXPECT_EQ(cut_down("application/pdf", "garbage\r\n%PDF-1.4\r\nx", false), "%PDF-1.4\r\nx");
    EXPECT_EQ(cut_down("text/xml", "\xEF\xBB\xBFjunk\r\n<a>\r\n<b/></a>\r\ntrailer", true), "<a><b/></a>");
    EXPECT_EQ(cut_down("text/xml", "<a>\r\n</a>\r\nrest", false), "<a></a>rest");
    EXPECT_EQ(cut_down("text/plain", "no markup here", false), "no markup here");
}

}  // namespace
}  // namespace tarvo::http
