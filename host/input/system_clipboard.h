#pragma once
// Joins the session's clipboard to the host's system clipboard: what the
// editing routines copy goes there as UTF-8 (LF line ends), and what another
// program copied is pasted. A host without a clipboard (headless) leaves the
// session's own clipboard alone.
namespace tarvo {

class Session;

void connect_system_clipboard(Session& session);

}  // namespace tarvo
