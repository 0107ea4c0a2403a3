// SPDX-License-Identifier: MIT
// The studio's page, built into the program from page/ (studio.html, studio.js,
// studio.css) so that it needs nothing from elsewhere and works offline.
#pragma once

namespace brennock {

extern const char* const StudioPageHtml;
extern const char* const StudioPageScript;
extern const char* const StudioPageStyle;

}  // namespace brennock
