// `#qrgen TEXT,FILE[,SCALE]` writes the QR code of TEXT (a word as written or
// a quoted text expression; it is encoded as UTF-8) to the picture FILE: PNG
// when the name ends in ".png", else BMP. SCALE (1-40, 4 when not given) is
// the size of a module in pixels. A text too long for a QR code is error 16
// and nothing is written.
#include "output/qrcode/qr_statement.h"

#include "host/messages/tarvo_error.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "output/qrcode/qr_picture.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"

namespace tarvo::qrcode {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::kErrArguments;

constexpr int kQrCode = 81;
constexpr int kErrCannotWrite = 45;

void qrgen(Interpreter& in, const Statement& st) {
    std::vector<std::string> a = statements::comma_arguments(st.args);
    if (a.size() < 2) throw TarvoError(kErrArguments, "missing argument");
    auto word = [&](const std::string& s) {
        return !s.empty() && (s.front() == '"' || s.front() == '\'') ? statements::text_argument(in, s) : s;
    };
    std::string text = word(a[0]);
    std::string file = word(a[1]);
    int scale = a.size() > 2 ? int(statements::integer_argument(in, a[2], 1, 40)) : 4;
    std::optional<QrMatrix> m = encode(to_utf8(text));
    if (!m) throw TarvoError(kErrArguments, "the text does not fit a QR code");
    std::string lower = file;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::optional<std::string> bytes;
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0)
        bytes = png_picture(*m, scale);
    else
        bytes = bmp_picture(*m, scale);
    if (!bytes || !files::replace_file_atomically(files::path_mapper().to_linux(file), *bytes))
        throw TarvoError(kErrCannotWrite, file);
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_executor(vocabulary::kWindows, kQrCode, qrgen);
}

}  // namespace tarvo::qrcode
