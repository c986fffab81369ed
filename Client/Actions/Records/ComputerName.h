#pragma once
// The computer's two names as the daily log banner, registration and the start-up check for a
// renamed computer take them: the name a person gave the machine and the kernel's host name.

#include "Core/StringFamily/UString.h"

namespace MacintoshPlatform {

class ComputerName {
 public:
  // Reads both now: the name as the "computer name" inspector reads it, the host name from
  // gethostname; each empty when it cannot be read.
  ComputerName();

  UStringRef<UTF8> Name() const { return m_name.Ref(); }
  UStringRef<UTF8> HostName() const { return m_hostName.Ref(); }

 private:
  CopiedUString<UTF8> m_name;
  CopiedUString<UTF8> m_hostName;
};

}  // namespace MacintoshPlatform
