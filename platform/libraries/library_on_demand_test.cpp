// A library loaded on first use: its functions are found by name, and a
// library or a name that is not there is an error that says which.
#include "platform/libraries/library_on_demand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo::libs {
namespace {

TEST(LibraryOnDemand, FindsAFunctionByItsName) {
    constexpr LibraryOnDemand maths("libm.so.6");
    auto* root = maths.function(static_cast<double (*)(double)>(&std::sqrt), "sqrt");
    EXPECT_DOUBLE_EQ(root(16.0), 4.0);
}

TEST(LibraryOnDemand, AMissingLibraryOrNameIsAnErrorNamingIt) {
    constexpr LibraryOnDemand missing("libtarvo-not-there.so.0");
    try {
        missing.function(static_cast<double (*)(double)>(&std::sqrt), "sqrt");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load libtarvo-not-there.so.0"), std::string::npos) << e.what();
    }
    constexpr LibraryOnDemand maths("libm.so.6");
    try {
        maths.function(static_cast<double (*)(double)>(&std::sqrt), "tarvo_no_such_function");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "libm.so.6 has no tarvo_no_such_function");
    }
}

}  // namespace
}  // namespace tarvo::libs
