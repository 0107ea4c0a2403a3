// SPDX-License-Identifier: MIT
// JSON as brennock writes it (list --json, check --json, the studio's answers): the
// JSON library's text, with no byte in it that drives a terminal. The library escapes
// the control characters below 0x20 but writes DEL (0x7F) as it is; here it is
// escaped too, as it can stand only inside a string.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace brennock {

std::string jsonText(const nlohmann::ordered_json& value);

}  // namespace brennock
