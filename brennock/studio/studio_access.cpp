// SPDX-License-Identifier: MIT
#include "studio_access.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "failures.h"

namespace brennock {

const char* const StudioContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; media-src 'self' blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string newAccessToken() {
    unsigned char bits[AccessTokenBits / 8];
    size_t filled = 0;
    while (filled < sizeof bits) {
        const ssize_t got = getrandom(bits + filled, sizeof bits - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure(std::string("cannot make the studio's access token: ") + std::strerror(errno));
        filled += static_cast<size_t>(got);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char bit : bits) {
        token += digits[bit >> 4];
        token += digits[bit & 0xf];
    }
    return token;
}

bool sameToken(const std::string& given, const std::string& token) {
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

std::string cookieToken(const std::string& cookieHeader) {
    const std::string wanted = std::string(AccessCookieName) + "=";
    size_t at = 0;
    while (at < cookieHeader.size()) {
        while (at < cookieHeader.size() && (cookieHeader[at] == ' ' || cookieHeader[at] == ';')) ++at;
        size_t end = cookieHeader.find(';', at);
        if (end == std::string::npos) end = cookieHeader.size();
        if (cookieHeader.compare(at, wanted.size(), wanted) == 0)
            return cookieHeader.substr(at + wanted.size(), end - at - wanted.size());
        at = end;
    }
    return "";
}

std::string accessCookie(const std::string& token) {
    return std::string(AccessCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

namespace {

bool namesThisServer(const std::string& authority, int port) {
    // Appended, not ":" + string: GCC 12's -O3 takes that insert for an overlapping copy.
    std::string suffix = ":";
    suffix += std::to_string(port);
    return authority == "127.0.0.1" + suffix || authority == "localhost" + suffix;
}

}  // namespace

bool hostAllowed(const std::string& host, int port) { return namesThisServer(host, port); }

bool originAllowed(const std::string& origin, int port) {
    const std::string scheme = "http://";
    return origin.compare(0, scheme.size(), scheme) == 0 && namesThisServer(origin.substr(scheme.size()), port);
}

bool changesState(const std::string& method) { return method != "GET" && method != "HEAD"; }

}  // namespace brennock
