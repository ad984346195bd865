// SPDX-License-Identifier: MIT
// The start of every tool, before it opens anything.
#pragma once

namespace platform {

// Makes the process safe to open files and write messages in:
// - descriptors 0, 1 and 2 are open (on the null device where they were
//   closed), so that no file the tool opens becomes standard error and
//   takes a message into its bytes;
// - a write past the file-size limit fails with EFBIG, which the tool
//   reports like any failed write, instead of ending it by SIGXFSZ;
// - on Windows, the three standard streams take bytes as they are, without
//   "\n" becoming "\r\n". (There the C runtime keeps descriptors 0 to 2 for
//   the standard streams whether or not they have a handle, and there is no
//   file-size limit.)
//
// Returns which of the three were closed at the start: a tool whose data
// passes through a standard stream refuses to use one that was.
struct ClosedStreams {
    bool in = false;
    bool out = false;
    bool err = false;
};
ClosedStreams start_tool();

}  // namespace platform
