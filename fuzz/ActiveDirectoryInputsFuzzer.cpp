// The directory layer's outside inputs: ldapsearch's LDIF output, the directory client's
// configuration files and the records' cache files. The first byte picks the reader.

#include <string_view>

#include "Inspectors/Mac/ActiveDirectory/CacheFiles.h"
#include "Inspectors/Mac/ActiveDirectory/DirectoryText.h"
#include "Inspectors/Mac/ActiveDirectory/LdapDirectory.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  unsigned const choice = input.TakeByte() % 5u;
  ConstData const rest = input.Rest();
  std::string_view const text(reinterpret_cast<char const*>(rest.begin()), rest.size());
  switch (choice) {
    case 0:
      for (DirectoryRecord const& record : ReadLdif(text))
        fuzz::Check(record.sid.empty() || record.sid.rfind("S-", 0) == 0, "a SID text not in S- form");
      break;
    case 1: {
      DirectoryBinding const binding = ReadDirectoryBinding(text, text);
      fuzz::Check(binding.bound || binding.domain.empty(), "a domain without a binding");
      break;
    }
    case 2: {
      ActiveDirectoryLocalComputer computer;
      ComputerFromXml(text, computer);
      // What was read writes and reads back to the same record.
      ActiveDirectoryLocalComputer again;
      ComputerFromXml(ComputerToXml(computer), again);
      fuzz::Check(again.groups.size() == computer.groups.size(), "groups lost in a round trip");
      break;
    }
    case 3: {
      ActiveDirectoryLocalUser user;
      UserFromXml(text, user);
      break;
    }
    default: {
      std::string value;
      if (FirstComponentValue(text, value)) (void)DomainFromCategory(text);
      break;
    }
  }
  return 0;
}
