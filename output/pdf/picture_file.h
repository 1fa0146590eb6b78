#pragma once
// Pictures the print engine places on a page, read from their files: a JPEG
// goes into the document as it is; a Windows bitmap keeps its form, 1, 4 or
// 8 bits with its palette or true colour.
#include <string>

#include "output/pdf/pdf_document.h"

namespace tarvo::pdf {

// Draws the picture in `path` stretched into the rectangle; throws PdfError
// for a file that cannot be read or is neither form (compressed bitmaps
// included).
void place_picture_file(PdfDocument& doc, const std::string& path, double x, double y, double w, double h);

}  // namespace tarvo::pdf
