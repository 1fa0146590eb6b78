/*
 * Provides the two LineSource kinds. TextSource walks a byte string held in memory, keeping a read
 * position and a line counter. ReaderSource wraps a LineReader: for its lifetime it switches off
 * substitution, includes, macro calls and trace in the shared ReaderState. It restores the saved
 * settings when destroyed, so the state's settings differ from the caller's only while the source
 * exists.
 */
#include "language/compiler/line_source.h"

#include <system_error>

#include "language/reader/line_reader.h"
#include "language/reader/reader_environment.h"
#include "language/reader/reader_state.h"

namespace tarvo::compiled {
namespace {

class TextSource : public LineSource {
public:
    explicit TextSource(std::string bytes) : bytes_(std::move(bytes)) {}

    bool next(std::string& line) override {
        line.clear();
        // A final line without LF is still delivered. A trailing LF produces no extra empty line,
        // because the position is then already at the end.
        if (pos_ >= bytes_.size()) return false;
        ++line_;
        // A form feed at the start of a line is a line of its own and swallows an optional CR and
        // LF after it. "\f\r\nA" gives "\f" and then "A".
        if (bytes_[pos_] == '\f') {
            line.push_back('\f');
            ++pos_;
            if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
            if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
            return true;
        }
        while (pos_ < bytes_.size()) {
            char c = bytes_[pos_];
            if (c == '\n') {
                ++pos_;
                break;
            }
            // The form feed is left unread, so the next call returns it as a "\f" line and counts
            // it as a line of its own.
            if (c == '\f') break;  // the form feed starts the next line
            // A CR is dropped wherever it stands, not only before an LF.
            if (c != '\r') line.push_back(c);
            ++pos_;
        }
        return true;
    }
    long line_number() const override { return line_; }
    std::size_t size() const override { return bytes_.size(); }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
    long line_ = 0;
};

// Lines as long as a source can hold; the compiler must see them whole.
constexpr std::size_t kLineCapacity = 1 << 16;

class ReaderSource : public LineSource {
public:
    ReaderSource(std::unique_ptr<SourceFile> file, std::size_t size, ReaderState& state, ReaderEnvironment& env)
        : state_(state), saved_(state.settings), reader_(state, env), size_(size) {
        state_.settings.substitution = false;
        state_.settings.double_substitution = false;
        state_.settings.includes = false;
        state_.settings.macro_calls = false;
        state_.settings.trace = false;
        reader_.open(std::move(file));
    }
    ~ReaderSource() override { state_.settings = saved_; }

    // read_line signals the end with a negative result.
    bool next(std::string& line) override { return reader_.read_line(line, kLineCapacity) >= 0; }
    long line_number() const override { return reader_.line_number(); }
    std::size_t size() const override { return size_; }

private:
    ReaderState& state_;
    ReaderSettings saved_;
    LineReader reader_;
    std::size_t size_;
};

}  // namespace

std::unique_ptr<LineSource> text_source(std::string bytes) {
    return std::make_unique<TextSource>(std::move(bytes));
}

std::unique_ptr<LineSource> procedure_source(const std::filesystem::path& path, ReaderState& state,
                                             ReaderEnvironment& env) {
    SourceOptions options;
    options.preprocess = true;
    auto file = SourceFile::open(path, options);
    // A file that cannot be opened gives nullptr and no ReaderSource, so the state's settings are
    // never touched.
    if (!file) return nullptr;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // When the size cannot be read, 0 is used; it only sizes the compiler's buffer.
    return std::make_unique<ReaderSource>(std::move(file), ec ? 0 : static_cast<std::size_t>(size), state, env);
}

}  // namespace tarvo::compiled
