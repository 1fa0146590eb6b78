// The clipboard offered as text and as rich text on a private Xvfb, read by
// xclip as another program would: each target gives its own form, and an
// owner taking the clipboard ends the offer.
#include "host/window/x11_clipboard_offer.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace tarvo {
namespace {

using namespace xtest;

TEST(ClipboardOffer, TextAndRichTextAreTwoTargetsOfTheClipboard) {
    ASSERT_TRUE(have_program("Xvfb") && have_program("xclip")) << "needs Xvfb and xclip (scripts/install-deps.sh)";
    XvfbServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ::setenv("DISPLAY", x.display().c_str(), 1);
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f1 Courier New CE;}}\\f1 \\'8elu\\'9d\\par}";
    window::X11ClipboardOffer offer;
    ASSERT_TRUE(offer.offer("Žluť", rtf));
    auto read = [&](const std::string& target) {
        return run_command({"xclip", "-o", "-selection", "clipboard", "-t", target}, x.display()).out;
    };
    EXPECT_EQ(read("UTF8_STRING"), "Žluť");
    EXPECT_EQ(read("text/plain;charset=utf-8"), "Žluť");
    EXPECT_EQ(read("text/rtf"), rtf);
    std::string targets = read("TARGETS");
    EXPECT_NE(targets.find("text/rtf"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    // Another program takes the clipboard: its text is there from then on.
    run_command({"sh", "-c", "printf jine | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1"}, x.display());
    EXPECT_TRUE(poll_until([&] { return read("UTF8_STRING") == "jine"; }));
    offer.stop();
}

}  // namespace
}  // namespace tarvo
