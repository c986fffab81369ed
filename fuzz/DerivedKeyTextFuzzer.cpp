// Values encrypted under derived keys, as secure registration accepts them from outside: any
// text either decrypts or fails with one of the format's errors; a value that decrypts is
// encrypted again and must decrypt to itself.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Client/Settings/DerivedKeys/SystemDerivedKeyEncryptor.h"
#include "Core/Exceptions/Exceptions.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  static SystemDerivedKeyEncryptor const encryptor("fuzz salt", "fuzz key base", "fuzz iv base");
  (void)initialized;
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  std::string value;
  try {
    value = encryptor.DecryptUString(text);
  } catch (DebuggableException const&) {
    return 0;
  }
  if (encryptor.DecryptUString(encryptor.EncryptUString(value)) != value) std::abort();
  return 0;
}
