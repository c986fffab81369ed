#pragma once
// The agent's machine identifiers as the hardware phrases read them: the serial number and UUID
// from the stored SMBIOS table, the operating system's UUID from the system. The agent's
// start-up installs it with SetClientIdentifierSource.

#include "Inspectors/Portable/Client/ClientInspectors.h"

class DmiClientIdentifiers : public ClientIdentifierSource {
 public:
  // A dump that cannot be read gives an empty serial and an all-zero hardware UUID.
  ClientIdentifiers Read() const override;
};
