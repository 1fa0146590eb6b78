#pragma once
// Where listings and reports send their lines: the screen, the list file or
// a text file. Operations produce lines; the print engine extends this with
// printers, page layout and other formats.
#include <cstdio>
#include <functional>
#include <memory>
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

// Every line and page end sent on to two outputs, finished in turn (a
// listing kept in its list file and shown in the print preview).
class SplitOutput final : public PrintOutput {
public:
    SplitOutput(std::unique_ptr<PrintOutput> first, std::unique_ptr<PrintOutput> second)
        : first_(std::move(first)), second_(std::move(second)) {}
    void line(std::string_view text) override {
        first_->line(text);
        second_->line(text);
        ++count_;
    }
    void page_break() override {
        first_->page_break();
        second_->page_break();
    }
    void finish() override {
        first_->finish();
        second_->finish();
    }

private:
    std::unique_ptr<PrintOutput> first_, second_;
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
