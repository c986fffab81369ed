#pragma once
// What takes the header fields of a masthead's signed entity: the masthead reader resets it at
// every entity it enters (so that the fields of the outer entity are forgotten) and hands it
// each field but "content-type".

#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"

class MastheadHeaderReceiver {
 public:
  MastheadHeaderReceiver() = default;
  MastheadHeaderReceiver(MastheadHeaderReceiver const&) = delete;
  MastheadHeaderReceiver& operator=(MastheadHeaderReceiver const&) = delete;
  virtual ~MastheadHeaderReceiver() = default;

  virtual void Reset() = 0;
  // The receiver of the value of the field that begins at the position; the name is lower case
  // and valid only during the call.
  virtual DataReceiver& StartField(unsigned long long position, ConstData name) = 0;
};
