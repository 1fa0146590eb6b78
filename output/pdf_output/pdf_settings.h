#pragma once
// What the procedure statements set for the PDF documents a session writes:
// the passwords (`.encrypt_pdf`) and the certificate (`.sign_pdf`). The print
// engine and the listings take their document options from here.
#include <memory>
#include <optional>
#include <string>

#include "output/pdf/pdf_document.h"
#include "output/print/list_outputs.h"

namespace tarvo {
class Session;
struct RuntimeSetup;
}

namespace tarvo::pdf {

struct PdfSettings {
    Protection protection;
    std::optional<Signing> certificate;  // the last certificate that could sign
    bool sign = false;                   // `.sign_pdf +` / `-`
};

// The options of a new document with this title.
DocumentOptions document_options(Session& session, std::string title);

// A listing's output for a list file whose name ends in ".pdf"; nullptr for
// any other name (the listing then writes a text file).
std::unique_ptr<print::PrintOutput> open_pdf_list_file(Session& session, const std::string& path,
                                                       const print::PrintOptions& options = {});

// Registers `.encrypt_pdf` and `.sign_pdf`.
void register_statements();
void install(RuntimeSetup& setup);

}  // namespace tarvo::pdf
