/*
 * Converts each text run from the internal code page to UTF-8 for the plain text renderer,
 * ignoring the style.
 */
#include "output/printer/page_renderer.h"

#include "platform/codepages/code_page.h"

namespace tarvo::printer {

void PlainTextRenderer::text(std::string_view internal, const TextStyle&) { out_ += to_utf8(internal); }

}  // namespace tarvo::printer
