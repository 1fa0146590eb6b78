/*
 * Registers every module's statements and installs their session hooks into the RuntimeSetup, one
 * call per module, in a fixed order. The start-up's values come through ModuleOptions: the search
 * path and station go to the interpreter, and the printer file and whether a configuration was
 * found go to printing.
 */
#include "app/module_install.h"

#include "graphics/statements/install.h"
#include "host/runtime/runtime_thread.h"
#include "language/binfiles/binfiles.h"
#include "language/blocks/install.h"
#include "language/desktop/desktop.h"
#include "language/interpreter/interpreter.h"
#include "language/screen/install.h"
#include "language/statements/statements.h"
#include "language/sysvars/install.h"
#include "net/ftp/ftp_statements.h"
#include "net/crypt/crypt_statements.h"
#include "net/eet/eet_statements.h"
#include "net/http/http_statements.h"
#include "net/mail/mail_statements.h"
#include "output/exports/install.h"
#include "output/grid/install.h"
#include "output/helpproject/install.h"
#include "output/pdf_output/pdf_settings.h"
#include "output/qrcode/qr_statement.h"
#include "output/preview/install.h"
#include "output/printing/install.h"
#include "relations/access/access_statements.h"
#include "relations/forms/install.h"
#include "relations/operations/install.h"
#include "relations/procforms/install.h"
#include "tools/editor/install.h"
#include "tools/help/help_install.h"

namespace tarvo {

void install_modules(RuntimeSetup& setup, const ModuleOptions& options) {
    // The calls run once, top to bottom; the header's rule is that a module comes after those it
    // depends on, so a new one goes below what it uses.
    statements::register_statements();
    screen_statements::install();
    interp::install(setup, options.procedure_search_path, options.station);
    sysvars::install(setup);
    blocks::install(setup);
    ops::install(setup);
    pdf::install(setup);
    http::register_statements();
    mail::register_statements();
    ftp::register_statements();
    eet::register_statements();
    crypt::register_statements();
    qrcode::register_statements();
    access::install(setup);
    help::install(setup);
    forms::install(setup);
    editor::install();
    // An empty printer_file means the default printer definition.
    printing::install(setup, options.printer_file, options.configuration_found);
    preview::install(setup);
    procforms::install(setup);
    grid::install(setup);
    help_project::install(setup);
    exports::install(setup);
    graphics::install();
    binfiles::install();
    desktop::install();
}

}  // namespace tarvo
