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

// Writes the store to the file. A failure never passes on: it is counted in
// "Revocation_Write_FileIOError", "Revocation_Write_OpenSSLError", "Revocation_Write_OtherError"
// or "Revocation_Write_UnknownError" and logged as above. The agent's form writes the process's
// store to its revocation location, at the end of start-up and at shut-down.
void StoreClientRevocations(FileLocation const& file, X509RevocationStore const& store);
void StoreClientRevocations();

// Loads the file into the store; a failure is counted as above. A file that does not load for a
// cryptographic reason and is empty or all zeros is counted once more as zeros.
void LoadRevocationsAtStartup(FileLocation const& file, X509RevocationStore& store);
