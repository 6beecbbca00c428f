#pragma once
// An IPv4 address as the program reads one, said another way for the fuzz
// targets to compare against: four parts of decimal digits, each with its
// leading zeros taken off, read by inet_pton (which takes no leading zero).

#include <QtGlobal>
#include <arpa/inet.h>
#include <optional>
#include <string>

namespace fuzzing {

inline std::optional<quint32> referenceIpv4(const std::string& s) {
    std::string canonical;
    size_t parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = s.find('.', start);
        std::string part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        part.erase(0, std::min(part.find_first_not_of('0'), part.size() - 1));
        if (part.size() > 3)
            return std::nullopt;
        canonical += (parts++ ? "." : "") + part;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    in_addr a{};
    if (parts != 4 || inet_pton(AF_INET, canonical.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

} // namespace fuzzing
