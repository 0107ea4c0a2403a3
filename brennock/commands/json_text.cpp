// SPDX-License-Identifier: MIT
#include "json_text.h"

namespace brennock {

std::string jsonText(const nlohmann::ordered_json& value) {
    const std::string text = value.dump();
    if (text.find('\x7F') == std::string::npos) return text;
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\x7F') escaped += "\\u007f";
        else escaped += c;
    }
    return escaped;
}

}  // namespace brennock
