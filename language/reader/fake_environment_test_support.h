/*
 * Test double for ReaderEnvironment whose answers come from public maps and vectors that a test
 * fills in and then inspects. A missing variable gives nullopt, while a missing expression or
 * condition throws error 9. Keyboard answers are consumed front first, and every prompt, trace
 * line and condition text is recorded in order. TempDir wraps a test directory and writes raw
 * bytes to named files in it.
 */
#pragma once
// A ReaderEnvironment for tests: variables, expressions and conditions come
// from tables; bound macro parameters become string variables.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/reader/reader_environment.h"
#include "tests/support/temp_dir.h"

namespace tarvo::testing_support {

class FakeEnvironment : public ReaderEnvironment {
public:
    // Keyed by the name, then `.field` and `[element]` where present, as in `r.f[2]`.
    std::map<std::string, Value> variables;
    std::map<std::string, Value> expressions;
    std::map<std::string, bool> conditions;
    // Once this is empty, ask_answer returns nullopt, which AnswerReader takes as the end of the
    // answers.
    std::vector<std::string> keyboard;  // answers typed when asked
    std::vector<std::string> traced;
    std::vector<std::string> prompts;
    // Every condition text passed to condition(), in order, including those that then throw.
    std::vector<std::string> conditions_asked;
    std::filesystem::path base_dir;  // include names are taken relative to it

    std::optional<std::filesystem::path> resolve_path(std::string_view name) override {
        return base_dir / std::string(name);
    }

    std::optional<Value> variable(const SubstitutionRef& ref) override {
        std::string key = ref.name;
        if (!ref.field.empty()) key += "." + ref.field;
        if (ref.element) key += "[" + std::to_string(*ref.element) + "]";
        auto it = variables.find(key);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    }
    Value evaluate(std::string_view e) override {
        auto it = expressions.find(std::string(e));
        if (it == expressions.end()) throw TarvoError(9, std::string(e));
        return it->second;
    }
    bool condition(std::string_view c) override {
        conditions_asked.emplace_back(c);
        auto it = conditions.find(std::string(c));
        if (it == conditions.end()) throw TarvoError(9, std::string(c));
        return it->second;
    }
    bool assign_string(std::string_view name, std::string_view value) override {
        // Returning false makes LineReader's macro binding fail, so a test can reach that path
        // with a parameter named `!...`.
        if (name.empty() || name[0] == '!') return false;  // a name no variable can have
        variables[std::string(name)] = Value::of_text(std::string(value));
        return true;
    }
    // Windows page: two letters of page 1250 and their internal codes.
    std::string windows_to_internal(std::string_view line) override {
        std::string out(line);
        for (char& c : out) {
            if (static_cast<unsigned char>(c) == 0xE1) c = static_cast<char>(0xC1);        // á
            else if (static_cast<unsigned char>(c) == 0xF8) c = static_cast<char>(0xD2);   // ř
        }
        return out;
    }
    int internal_from_unicode(char16_t c) override {
        // ASCII maps to itself; only two other characters are known, and every other character
        // gives -1.
        if (c < 0x80) return c;
        if (c == 0x00E1) return 0xC1;  // á
        if (c == 0x016F) return 0xCA;  // ů
        return -1;
    }
    std::optional<std::string> ask_answer(std::string_view prompt) override {
        prompts.emplace_back(prompt);
        if (keyboard.empty()) return std::nullopt;
        std::string a = keyboard.front();
        keyboard.erase(keyboard.begin());
        return a;
    }
    void trace(std::string_view line) override { traced.emplace_back(line); }
};

// A directory of its own for a test's files, removed with what it holds.
class TempDir {
public:
    // dir_ is declared before path_, so it is constructed before its path is copied.
    TempDir() : path_(dir_.path) {}
    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes unchanged in binary mode, replacing any existing file, and returns the full
    // path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        std::filesystem::path p = path_ / name;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }

private:
    test_support::TempDir dir_{"tarvo-reader"};
    std::filesystem::path path_;
};

}  // namespace tarvo::testing_support
