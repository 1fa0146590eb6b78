/*
 * Raises a message error, converting its UTF-8 text to the internal code page.
 */
#include "language/values/value_error.h"

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"

namespace tarvo {

void throw_message_error(std::string_view utf8) { throw TarvoError(kMessageError, from_utf8(utf8)); }

}  // namespace tarvo
