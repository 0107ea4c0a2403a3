// SPDX-License-Identifier: MIT
// Signals while a tool writes its output file (tolvane's chunk, mid2mus's score). A
// write past the file size limit (ulimit -f) must fail with EFBIG, so that the
// write's own error path reports it and removes the partial file, instead of SIGXFSZ
// killing the run; and a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT: the set
// every program of the project keeps, given by the build) must not leave a partly
// written file behind. The rules the project's programs share: a signal the
// caller ignored stays ignored; only the process that made the file removes it (a
// child forked in between removes nothing); the handler runs once, whole, with the
// other stop signals held.
#pragma once

namespace signalcleanup {

// Once, at program start.
void ignoreFileSizeSignal();

// Holds the stop signals back while the output file is being opened, so that none
// arrives between its creation and guardOutput.
void holdStopSignals();

// Until releaseOutput, a stop signal removes name (which must stay valid until then)
// before the program dies of that signal. A stop signal that the program was started
// with ignored (nohup) stays ignored. Lets the held signals through.
void guardOutput(const char* name);

// The stop signals' earlier actions back, and the held signals let through.
void releaseOutput();

}  // namespace signalcleanup
