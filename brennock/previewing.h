// SPDX-License-Identifier: MIT
// brennock preview: a music chunk, from a file or from a pair, rendered to a WAV
// file by adplay.
#pragma once

#include <string>
#include <vector>

namespace brennock {

int previewCommand(const std::vector<std::string>& args);
extern const char* const PreviewHelp;

}  // namespace brennock
