#pragma once
// The tool can answer DMI questions from a saved table instead of this machine's: the
// environment variable "YOQDmiDumpBinPath" names a binary dump (an SMBIOS entry point near the
// start, the structure table from byte 32), and "info.dmi" is written from it.

#include <string>

class FileLocation;

namespace UnixPlatform {

// Reads "YOQDmiDumpBinPath" at start-up; a file that does not exist is said on standard error.
void SetYoqDmiDumpBinPath();
// The dump file in use; empty when none is set.
std::string const& YoqDmiDumpBinPath();
void SetYoqDmiDumpBinPathForTesting(std::string path);
// Writes the file from the dump; false, with the cause on standard error, when it cannot.
bool CreateYOQDmiInfoFromDumpBin(FileLocation const& file);
// The tool's way to make the file: from the dump when one is set, else as the agent does.
void CreateYoqDmiInfo(FileLocation const& file);

}  // namespace UnixPlatform
