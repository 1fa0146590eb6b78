#pragma once
// Names on a server: the remembered folder and a name a procedure gives
// become one absolute path, resolved as text ("." and ".." removed). A name
// with a control character is refused before anything is sent, so no value
// of a procedure can add a command to the server's conversation.
#include <string>
#include <string_view>

namespace tarvo::ftp {

// Error 16 when `name` holds a byte below 0x20 or DEL.
void refuse_control_characters(std::string_view name, const char* what);

// `name` taken relative to the absolute folder `folder` (or as it stands
// when it starts with "/"); the result starts with "/" and has no "." or
// ".." parts and no trailing "/" (except the root itself). A backslash
// separates as a slash does.
std::string resolved(std::string_view folder, std::string_view name);

// A server written "name:port" (or "[v6 address]:port") loses its port, which
// is returned (0 when none is written); "ftp://", "ftps://" or "sftp://" in
// front and a trailing "/" are dropped. A bare IPv6 address keeps its colons.
int split_host(std::string& host);

// The folder part of an absolute path ("/" for a name in the root).
std::string parent_of(std::string_view path);
// The last part of a path.
std::string last_part(std::string_view path);

}  // namespace tarvo::ftp
