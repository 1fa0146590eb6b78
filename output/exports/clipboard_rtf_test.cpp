// `.putcliprtf`: the session's clipboard gets the print file's text, a host
// with a system clipboard the text and its RTF together.
#include <gtest/gtest.h>

#include <fstream>

#include "host/input/clipboard_slots.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/vocabulary/vocabulary.h"
#include "output/exports/install.h"
#include "platform/codepages/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvo::exports {
namespace {

class ClipboardHost : public HostPort {
public:
    void present(const PixelRect&) override {}
    void set_caret(int, int) override {}
    void set_caret_shape(int) override {}
    void set_title(std::string_view) override {}
    void beep() override {}
    KeyCode wait_key(std::string_view, bool) override { return 27; }
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }
    bool set_clipboard_rtf(std::string_view utf8, std::string_view rtf) override {
        text = utf8;
        this->rtf = rtf;
        return true;
    }
    std::string text, rtf;
};

TEST(ClipboardRtf, TextForTheSessionTextAndRtfForTheHost) {
    test_support::TempDir dir("tarvo-cliprtf");
    std::ofstream(dir / "sestava.prn", std::ios::binary) << from_utf8("<010>Součet\t12\r\n\fdalší\r\n");
    Session session;
    ClipboardHost host;
    session.host = &host;
    interp::Interpreter& in = interp::interpreter(session);
    register_statements();
    const interp::Executor* put = interp::find_executor(vocabulary::kFacilities, 54);
    ASSERT_TRUE(put);
    interp::Statement st;
    st.group = vocabulary::kFacilities;
    st.code = 54;
    const std::string args = dir / "sestava.prn";
    st.args = args;
    (*put)(in, st);
    EXPECT_EQ(session.part<ClipboardSlots>().text, from_utf8("Součet\t12\r\ndalší\r\n"));
    EXPECT_EQ(host.text, "Součet\t12\ndalší\n");
    EXPECT_EQ(host.rtf.rfind("{\\rtf1\\ansi", 0), 0u) << host.rtf;
    EXPECT_NE(host.rtf.find("Sou\\'e8et12\\par\r\n\\page dal\\'9a\\'ed\\par"), std::string::npos) << host.rtf;
}

}  // namespace
}  // namespace tarvo::exports
