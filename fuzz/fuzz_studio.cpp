// SPDX-License-Identifier: MIT
// Fuzz target: what the studio reads of a request before it answers (brennock
// studio): the Host, Origin and Cookie headers its access rules judge, the token, and
// the chunk a request names by number or name.
//
// Input: a byte of the port (folded into the ports a server takes), then the fields,
// separated by NUL bytes: Host, Origin, Cookie, a token, a method, a chunk reference.
//
// Beyond the sanitizers' checks: a Host or an Origin is let in only when it names
// the loopback address with this port, exactly; a cookie's token is a value that the
// header holds after the cookie's name; two tokens are the same only when they are
// equal and not empty; only GET and HEAD leave the state alone; a chunk a reference resolves to lies
// inside the pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunk_references.h"
#include "failures.h"
#include "game_layouts.h"
#include "studio_access.h"

namespace {

void finding(const char* what) {
    static_cast<void>(what);
    std::abort();
}

std::vector<std::string> fieldsOf(const uint8_t* data, size_t size) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) fields.emplace_back();
        else fields.back().push_back(static_cast<char>(data[i]));
    }
    fields.resize(6);
    return fields;
}

void checkAccess(const std::vector<std::string>& fields, int port) {
    const std::string portText = std::to_string(port);
    const std::string& host = fields[0];
    if (brennock::hostAllowed(host, port) && host != "127.0.0.1:" + portText && host != "localhost:" + portText)
        finding("a Host of another server let in");
    const std::string& origin = fields[1];
    if (brennock::originAllowed(origin, port) && origin != "http://127.0.0.1:" + portText &&
        origin != "http://localhost:" + portText)
        finding("an Origin of another server let in");
    const std::string token = brennock::cookieToken(fields[2]);
    if (!token.empty() && fields[2].find(std::string(brennock::AccessCookieName) + "=" + token) == std::string::npos)
        finding("a cookie's token that its header does not hold");
    if (brennock::sameToken(fields[3], token) != (!token.empty() && fields[3] == token))
        finding("tokens told apart wrongly, or an empty token let in");
    const std::string& method = fields[4];
    if (!brennock::changesState(method) && method != "GET" && method != "HEAD")
        finding("a method that changes state let through unchecked");
}

void checkReference(const std::string& reference, uint8_t pick) {
    const std::vector<const brennock::GameLayout*>& layouts = brennock::gameLayouts();
    const brennock::GameLayout* layout = pick % 3 == 0 ? nullptr : layouts[pick % layouts.size()];
    const size_t count = layout != nullptr ? static_cast<size_t>(layout->headerEntries()) : pick + 1u;
    try {
        const brennock::ChunkRange range = brennock::resolveChunk(reference, layout, count, "audiohed.WL6");
        if (range.first < 0 || range.last < range.first || static_cast<size_t>(range.last) >= count)
            finding("a chunk outside the pair");
    } catch (const brennock::Failure&) {
    } catch (const brennock::UsageError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int port = 1024 + data[0] * 251;
    const std::vector<std::string> fields = fieldsOf(data + 1, size - 1);
    checkAccess(fields, port);
    checkReference(fields[5], data[0]);
    return 0;
}
