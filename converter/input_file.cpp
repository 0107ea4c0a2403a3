// SPDX-License-Identifier: MIT
#include "input_file.h"

namespace tolvane {

// Linux opens a directory for reading and only the read fails; a file whose first
// byte cannot be read is no file to load from, so it counts as one that cannot be
// opened. The probe is a read the load makes anyway: asking the file system instead
// would load the shared C++ library into every run, which takes longer than
// converting a dense 65 000-byte score.
std::FILE* openInputFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    int first = std::fgetc(file);
    if (first == EOF && std::ferror(file) != 0) {
        static_cast<void>(std::fclose(file));  // nothing was read, so a failed close loses nothing
        return nullptr;
    }
    // One character of push-back always succeeds; an empty file stays at its end.
    if (first != EOF) static_cast<void>(std::ungetc(first, file));
    return file;
}

}  // namespace tolvane
