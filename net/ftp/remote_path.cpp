#include "net/ftp/remote_path.h"

#include <vector>

#include "host/messages/tarvo_error.h"

namespace tarvo::ftp {

void refuse_control_characters(std::string_view name, const char* what) {
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) throw TarvoError(16, std::string("nepovolený znak: ") + what);
    }
}

std::string resolved(std::string_view folder, std::string_view name) {
    std::string all;
    if (name.empty() || (name.front() != '/' && name.front() != '\\')) all = std::string(folder) + "/";
    all += name;
    std::vector<std::string> parts;
    std::string part;
    auto end_part = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : all) {
        if (c == '/' || c == '\\') end_part();
        else part.push_back(c);
    }
    end_part();
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string parent_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string last_part(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace tarvo::ftp
