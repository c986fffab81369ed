#pragma once
// The stored revocation lists loaded at start-up. A failure never stops start-up: it is counted
// by its kind in the global options ("Revocation_Read_FileIOError", "Revocation_Read_OpenSSLError",
// "Revocation_Read_ZerosError", "Revocation_Read_OtherError", "Revocation_Read_UnknownError")
// and written to the client log.

#include <string>

class FileLocation;
class X509RevocationStore;

// Adds one to the counter in the global options (0 when absent) and logs "{counter}:{text}".
void RevocationLogIncrementCounter(std::string const& counter, std::string const& text);

// Loads the file into the store; a failure is counted as above. A file that does not load for a
// cryptographic reason and is empty or all zeros is counted once more as zeros.
void LoadRevocationsAtStartup(FileLocation const& file, X509RevocationStore& store);
