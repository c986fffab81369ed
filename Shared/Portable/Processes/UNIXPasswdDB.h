#pragma once
// Look-ups in the system's user database for code that is about to change the user of a
// process. Each answers a status: 0 found, -1 no such entry, otherwise the system's error
// number (ENOMEM when the copy cannot be allocated, leaving the output null).
//
// The look-ups use the re-entrant forms of the database calls, so any thread may call them at
// any time; they allocate, so a forked child of a threaded process must not: resolve the user
// before forking.

#include <pwd.h>

namespace UNIXPasswdDB {

// The user id of the entry whose name equals `name` byte for byte.
int lookupUID(char const* name, unsigned int& uid);

// A private copy of the entry: one block from calloc, released by the caller with free. The
// record is followed by the name, the home directory and the shell it points to; the user id
// and group id are copied and every other field is zero.
int lookupPW(char const* name, passwd** copy);
int lookupPW(unsigned int uid, passwd** copy);

}  // namespace UNIXPasswdDB
