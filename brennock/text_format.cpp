// SPDX-License-Identifier: MIT
#include "text_format.h"

#include <cstdio>

namespace brennock {

std::string minutesAndSeconds(uint64_t units, uint64_t rate) {
    const uint64_t whole = units / rate;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
    return text;
}

std::string seconds(uint64_t units, uint64_t rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(units / rate),
                  static_cast<unsigned long long>(units % rate * 100 / rate));
    return text;
}

std::string jsonSeconds(uint64_t units, uint64_t rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(units / rate),
                  static_cast<unsigned long long>(units % rate * 1000 / rate));
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string countOf(uint64_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string quotedBytes(const Bytes& bytes) {
    std::string text = "\"";
    for (uint8_t byte : bytes) {
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte <= 0x7E) {
            text += static_cast<char>(byte);
        } else if (byte == 0) {
            text += "\\0";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            text += escaped;
        }
    }
    return text + "\"";
}

namespace {

// Bytes from 0x80 up are Latin-1 characters, or kept as they are (a UTF-8 name).
std::string jsonText(const uint8_t* bytes, size_t size, bool latin1) {
    std::string text = "\"";
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte <= 0x7E) {
            text += static_cast<char>(byte);
        } else if (byte >= 0x80 && !latin1) {
            text += static_cast<char>(byte);
        } else if (byte >= 0x80) {
            // Latin-1 code point in UTF-8: two bytes.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            text += escaped;
        }
    }
    return text + "\"";
}

}  // namespace

std::string jsonString(const Bytes& bytes) { return jsonText(bytes.data(), bytes.size(), true); }

std::string jsonString(const std::string& text) {
    return jsonText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false);
}

}  // namespace brennock
