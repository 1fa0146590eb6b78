#pragma once
// What the system said about a failed file or device operation, in Czech
// (UTF-8), as the user reads it in a message: "Soubor nebo adresář neexistuje".
#include <string>

namespace tarvo::sys {

// The text of an errno value; one the table does not know is "Systémová chyba N".
std::string system_error_text(int error_number);
// "PATH: text" for a path and an errno value.
std::string path_error(const std::string& path, int error_number);

}  // namespace tarvo::sys
