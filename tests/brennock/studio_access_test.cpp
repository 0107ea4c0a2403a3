// SPDX-License-Identifier: MIT
// The studio's access rules on the headers alone: which Host and Origin name the
// server, the token read from a Cookie header, and the token's comparison.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "studio_access.h"

namespace brennock {
namespace {

TEST(StudioAccess, HostAndOriginNameOnlyTheLoopbackServerAndItsPort) {
    struct Case {
        const char* header;
        bool host;
        bool origin;
    };
    const Case cases[] = {
        {"127.0.0.1:8123", true, false},
        {"localhost:8123", true, false},
        {"http://127.0.0.1:8123", false, true},
        {"http://localhost:8123", false, true},
        {"127.0.0.1:8124", false, false},     // another port: another server
        {"127.0.0.1", false, false},          // a port is always given by a browser here
        {"evil.example:8123", false, false},  // DNS rebinding: the name of another site
        {"127.0.0.1.evil.example:8123", false, false},
        {"127.0.0.1:8123.evil.example", false, false},
        {"http://evil.example", false, false},
        {"https://127.0.0.1:8123", false, false},  // not the scheme the server speaks
        {"http://127.0.0.1:8123/", false, false},
        {"null", false, false},  // a sandboxed frame or a file:// page
        {"", false, false},
        {"[::1]:8123", false, false},  // the server listens on IPv4 only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostAllowed(c.header, 8123), c.host) << c.header;
        EXPECT_EQ(originAllowed(c.header, 8123), c.origin) << c.header;
    }
}

TEST(StudioAccess, OnlyGetAndHeadLeaveTheOriginUnchecked) {
    for (const char* method : {"GET", "HEAD"}) EXPECT_FALSE(changesState(method)) << method;
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "get"})
        EXPECT_TRUE(changesState(method)) << method;
}

TEST(StudioAccess, TheTokenIsReadFromItsOwnCookieOnly) {
    struct Case {
        const char* header;
        const char* token;
    };
    const Case cases[] = {
        {"brennock_studio=abc", "abc"},
        {"a=1; brennock_studio=abc", "abc"},
        {"brennock_studio=abc; b=2", "abc"},
        {"xbrennock_studio=abc", ""},
        {"brennock_studiox=abc", ""},
        {"other=brennock_studio=abc", ""},
        {"", ""},
        {"brennock_studio=", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cookieToken(c.header), c.token) << c.header;
}

TEST(StudioAccess, TheCookieIsHttpOnlyAndSameSiteStrict) {
    const std::string cookie = accessCookie("abc");
    EXPECT_EQ(cookie.rfind("brennock_studio=abc;", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
}

TEST(StudioAccess, TokensAreFreshHexOfTheBitsPromised) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string token = newAccessToken();
        ASSERT_EQ(token.size() * 4, AccessTokenBits);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_GE(AccessTokenBits, 128u);
}

TEST(StudioAccess, AGivenTokenMustMatchWhole) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(sameToken(token, token));
    EXPECT_FALSE(sameToken(token.substr(0, 31), token));
    EXPECT_FALSE(sameToken(token + "0", token));
    EXPECT_FALSE(sameToken("", token));
    EXPECT_FALSE(sameToken("", ""));
    EXPECT_FALSE(sameToken("1123456789abcdef0123456789abcdef", token));
    EXPECT_FALSE(sameToken("0123456789abcdef0123456789abcdee", token));
}

}  // namespace
}  // namespace brennock
