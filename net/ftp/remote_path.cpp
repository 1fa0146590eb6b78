/*
 * Text-only helpers for server names, with no request sent to any server. They refuse control
 * bytes, join a name to the remembered folder and fold its "." and ".." parts. They also split a
 * port off a written server and cut a path into its folder and last part.
 */
#include "net/ftp/remote_path.h"

#include <vector>

#include "host/messages/tarvo_error.h"

namespace tarvo::ftp {

void refuse_control_characters(std::string_view name, const char* what) {
    for (char c : name) {
        // Bytes are compared as unsigned so that UTF-8 bytes from 0x80 up pass.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) throw TarvoError(16, std::string("nepovolený znak: ") + what);
    }
}

std::string resolved(std::string_view folder, std::string_view name) {
    std::string all;
    // Only a relative name gets the folder in front of it; an empty name is relative, so it yields
    // the folder itself.
    if (name.empty() || (name.front() != '/' && name.front() != '\\')) all = std::string(folder) + "/";
    all += name;
    std::vector<std::string> parts;
    std::string part;
    auto end_part = [&] {
        if (part == "..") {
            // ".." at the root is dropped rather than failing, so "/a" with "../../b" gives "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : all) {
        // A run of separators produces empty parts, which end_part skips, so "a//b" resolves the
        // same as "a/b".
        if (c == '/' || c == '\\') end_part();
        else part.push_back(c);
    }
    end_part();
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

int split_host(std::string& host) {
    for (const char* scheme : {"ftp://", "sftp://", "ftps://"})
        if (host.rfind(scheme, 0) == 0) host.erase(0, std::char_traits<char>::length(scheme));
    while (!host.empty() && host.back() == '/') host.pop_back();
    auto number = [](const std::string& digits) {
        // The five-digit limit keeps std::stoi from overflowing; -1 marks text that is not a port.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoi(digits);
    };
    if (!host.empty() && host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string::npos) return 0;
        // For "[::1]:2222", close is 4 and the ':' at 5 leads to "2222". A bad port after the
        // bracket still strips the brackets and returns 0.
        int port = close + 1 < host.size() && host[close + 1] == ':' ? number(host.substr(close + 2)) : 0;
        host = host.substr(1, close - 1);
        return port < 0 ? 0 : port;
    }
    std::size_t colon = host.rfind(':');
    // A second colon marks a bare IPv6 address, which is left whole with port 0.
    if (colon == std::string::npos || host.find(':') != colon) return 0;
    int port = number(host.substr(colon + 1));
    if (port < 0) return 0;
    host.erase(colon);
    return port;
}

std::string parent_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    // Both "/b.txt" and a name with no slash give the root.
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string last_part(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace tarvo::ftp
