#pragma once
// Finding the current user's running UI and asking it to come to the front.
//
// The UI reveals itself on SIGUSR1 (its main window, its action request dialog, or the quiet-mode
// notice) and presents its window itself, so telling it is one signal. The kernel lets an
// unprivileged process signal only processes of its own user: nothing more needs securing.

#include <sys/types.h>

// The process id of the first process, in ascending pid, whose short name is exactly
// "ZLNClientUI" and whose effective user id is this process's real user id; 0 when there is none
// or the process table cannot be read. The kernel keeps at most 15 bytes of a name, and
// "ZLNClientUI" fits, so a longer name never compares equal.
pid_t getPID();

// Sends the UI with that process id the reveal signal. True when it was delivered; false when the
// process ended in between (or is not the caller's to signal).
bool executeAppleScriptTell(pid_t pid);
