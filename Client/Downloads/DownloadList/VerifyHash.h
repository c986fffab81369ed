#pragma once
// The check of a downloaded or collected file against the hash its action names.

#include <string>
#include <string_view>

#include "Files/FileLocation.h"

// 1 when the file's digest with the algorithm (a digest name such as "sha256") equals the value
// (hexadecimal, either case), 0 when it differs; `calculated` receives the file's digest in
// lower-case hexadecimal. An algorithm the digest library does not know gives 0 and an empty
// `calculated`; a file that cannot be read lets its file error through.
int VerifyHash(FileLocation const& file, std::string_view algorithm, std::string_view value,
               std::string& calculated);
