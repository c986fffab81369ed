#pragma once
// Whether a message file holds a leaf message with a given "x-corvane-id": site gathering asks
// it of a staged file before it replaces the file an active action came from.

#include <cstdint>

#include "Client/Evaluation/ContentStore/DigestReceiver.h"
#include "Core/Streams/DataReceiver.h"

class FileLocation;

class ActionExistsReceiver : public DigestReceiver {
 public:
  explicit ActionExistsReceiver(std::uint64_t wantedId);

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  LineReceiver& StartBody(unsigned long long position) override;

  std::uint64_t const wantedId;
  bool found = false;

 private:
  Uint64Maker m_idMaker;
  unsigned long long m_id = 0;
  bool m_idSeen = false;
};

// Reads the file until the message is found. Throws what reading the file throws.
bool ActionExistsInMessageFile(FileLocation const& messageFile, std::uint64_t actionId);
