#pragma once
// Where listings and reports send their lines: the screen, the list file or
// a text file. Operations produce lines; the print engine extends this with
// printers, page layout and other formats.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::print {

class PrintOutput {
public:
    virtual ~PrintOutput() = default;
    // One line of text in the internal code page, without its line end.
    virtual void line(std::string_view text) = 0;
    virtual void page_break() {}
    // Called once when the listing is complete; errors surface here.
    virtual void finish() {}
    std::size_t lines_written() const { return count_; }

protected:
    std::size_t count_ = 0;
};

// Lines kept in memory (tests, and the screen's scrolling display).
class CollectedOutput final : public PrintOutput {
public:
    void line(std::string_view text) override {
        lines.emplace_back(text);
        ++count_;
    }
    std::vector<std::string> lines;
};

// Lines handed to a function (the screen writer of the interpreter).
class CallbackOutput final : public PrintOutput {
public:
    explicit CallbackOutput(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}
    void line(std::string_view text) override {
        sink_(text);
        ++count_;
    }

private:
    std::function<void(std::string_view)> sink_;
};

// A text file written beside its final name and renamed over it by finish(),
// so that a failed listing leaves no half-written file. Lines end in CR LF.
class TextFileOutput final : public PrintOutput {
public:
    explicit TextFileOutput(std::string path);
    ~TextFileOutput() override;
    void line(std::string_view text) override;
    void page_break() override;
    void finish() override;

private:
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
};

}  // namespace tarvo::print
