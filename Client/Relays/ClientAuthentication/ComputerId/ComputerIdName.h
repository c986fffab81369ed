#pragma once
// The computer id a client certificate names: the relay writes it into the subject as a "name"
// entry "ComputerID:{id}", the agent reads it back from the stored certificate.

#include <cstdint>

struct x509_st;

// The number of the first subject "name" entry that begins "ComputerID:", spaces skipped; 0
// when there is none or it is not a number that fits in 64 bits.
std::uint64_t ComputerIdOfCertificate(x509_st* certificate);
