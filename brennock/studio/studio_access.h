// SPDX-License-Identifier: MIT
// Who may talk to the studio's server, decided on each request's headers alone. The
// server listens on the loopback address only, which keeps out other machines but
// not other programs of this one, nor a web page that the user's browser shows:
// - a random token (AccessToken's bits, from getrandom) is printed with the address;
//   the first request brings it in its query, the answer puts it in a cookie
//   (HttpOnly: no script reads it; SameSite=Strict: no other site's page sends it)
//   and every later request must bring that cookie;
// - the Host header must name the loopback address and the server's port, so that a
//   name of another site that its DNS points at 127.0.0.1 (DNS rebinding) gets no
//   answer even with the cookie;
// - a request that changes anything (any method but GET and HEAD) must carry an
//   Origin header naming this server, so that another page's form or script cannot
//   make the browser post to it (CSRF);
// - every answer carries a Content-Security-Policy that lets the page run only its
//   own scripts and reach only this server.
#pragma once

#include <cstdint>
#include <string>

namespace brennock {

constexpr size_t AccessTokenBits = 128;
constexpr const char* AccessCookieName = "brennock_studio";

// AccessTokenBits random bits from getrandom, as lower-case hex. Throws Failure.
std::string newAccessToken();

// Whether given equals token, in a time that does not tell how much of it matched.
bool sameToken(const std::string& given, const std::string& token);

// The token in a Cookie header ("a=b; brennock_studio=T"), empty when it has none.
std::string cookieToken(const std::string& cookieHeader);

// The Set-Cookie value that hands the token to the browser.
std::string accessCookie(const std::string& token);

// Whether a Host header names this server: 127.0.0.1 or localhost with port.
bool hostAllowed(const std::string& host, int port);

// Whether an Origin header is this server's own ("http://127.0.0.1:PORT" or
// "http://localhost:PORT"); an absent or "null" origin is not.
bool originAllowed(const std::string& origin, int port);

// Whether a request of this method changes state, and so needs its Origin checked.
bool changesState(const std::string& method);

// The Content-Security-Policy of every answer.
extern const char* const StudioContentPolicy;

}  // namespace brennock
