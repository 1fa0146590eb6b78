#include "language/variables/variable_store.h"

#include <gtest/gtest.h>

namespace tarvo::vars {
namespace {

std::string text_of(VariableStore& s, std::string_view name) {
    auto v = s.value(name);
    return v ? (v->is_text() ? v->text : v->number.to_string()) : "<none>";
}

TEST(VariableStore, FramesHideAndReleaseLocals) {
    VariableStore s;
    s.set_text("a", "global");
    s.push_frame();
    EXPECT_EQ(text_of(s, "A"), "global") << "lookup goes outward, names ignore case";
    s.set_text("a", "local");
    EXPECT_EQ(text_of(s, "a"), "local");
    s.set_number("n", Number::integer(5));
    s.pop_frame();
    EXPECT_EQ(text_of(s, "a"), "global");
    EXPECT_EQ(text_of(s, "n"), "<none>");
    s.pop_frame();  // frame 0 stays
    EXPECT_EQ(s.frame_count(), 1);
}

TEST(VariableStore, GlobalAndExportMoveValuesOutward) {
    VariableStore s;
    s.push_frame();
    s.push_frame();
    s.set_number("x", Number::integer(1));
    s.set_number("y", Number::integer(2));
    s.set_number("z", Number::integer(3));
    EXPECT_TRUE(s.make_global("x"));
    EXPECT_TRUE(s.export_to_caller("y", false));
    EXPECT_TRUE(s.export_to_caller("z", true));
    s.pop_frame();
    EXPECT_EQ(text_of(s, "x"), "1");
    EXPECT_EQ(text_of(s, "y"), "2") << "exported to the caller's frame";
    EXPECT_EQ(text_of(s, "z"), "3");
    s.pop_frame();
    EXPECT_EQ(text_of(s, "x"), "1");
    EXPECT_EQ(text_of(s, "y"), "<none>") << "the caller's frame is gone";
    EXPECT_EQ(text_of(s, "z"), "3");
    EXPECT_FALSE(s.make_global("x")) << "no local frame";
}

TEST(VariableStore, ReleasedFilesAreClosedThroughTheHook) {
    VariableStore s;
    std::vector<int> closed;
    s.set_release_hook([&](const Variable& v) { closed.push_back(v.handle); });
    s.push_frame();
    s.define("f", Kind::text_file).handle = 7;
    s.define("g", Kind::string);
    s.pop_frame();
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST(VariableStore, IdsServeTheExpressionEngineUntilTheStoreChanges) {
    VariableStore s;
    s.set_number("n", Number::integer(4));
    s.set_flag("f", true);
    auto before = s.generation();
    auto n = s.find("n");
    ASSERT_TRUE(n);
    s.set_number(n->id, Number::integer(9));
    EXPECT_EQ(text_of(s, "n"), "9");
    EXPECT_EQ(s.generation(), before) << "setting a value keeps compiled ids valid";
    EXPECT_EQ(s.get_text(s.find("f")->id), "y");
    s.set_text("new", "x");
    EXPECT_NE(s.generation(), before);
    EXPECT_FALSE(s.find("none"));
    s.set_system_number("$strlen", 3);
    EXPECT_EQ(s.get_number(s.find("$STRLEN")->id).to_string(), "3");
}

}  // namespace
}  // namespace tarvo::vars
