#include "Client/Daemon/Startup/StartupRevocations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/SubsectionStore.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Processes/FileDescriptor.h"

namespace {

// Whether the file is empty or holds only zero bytes; read in pieces, so its size costs no
// memory. Throws when it cannot be read.
bool FilledWithZeros(FileLocation const& file) {
  FileDescriptor const fd(::open(file.LocalPath().Get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.IsOpen()) throw std::runtime_error("revocation file cannot be opened");
  char buffer[16384];
  for (;;) {
    ssize_t const got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) throw std::runtime_error("revocation file cannot be read");
    if (got == 0) return true;
    if (std::any_of(buffer, buffer + got, [](char c) { return c != 0; })) return false;
  }
}

std::string TextOf(DebuggableException const& error) { return std::string(AsStringView(error.uwhat())); }

}  // namespace

void RevocationLogIncrementCounter(std::string const& counter, std::string const& text) {
  MacintoshPlatform::SubsectionStore& options = MacintoshPlatform::ZLNGlobalOptionStore();
  std::uint32_t const count = options.GetUInt32WithDefault(UTF8Ref(counter), 0);
  options.SetUInt32(UTF8Ref(counter), count + 1);
  Log::MakeL8BitEntry((counter + ":" + text).c_str());
}

void StoreClientRevocations(FileLocation const& file, X509RevocationStore const& store) {
  try {
    StoreRevocations(file, store);
  } catch (FileIOError const& error) {
    RevocationLogIncrementCounter("Revocation_Write_FileIOError", TextOf(error));
  } catch (OpenSSLError const& error) {
    RevocationLogIncrementCounter("Revocation_Write_OpenSSLError", TextOf(error));
  } catch (DebuggableException const& error) {
    RevocationLogIncrementCounter("Revocation_Write_OtherError", TextOf(error));
  } catch (...) {
    RevocationLogIncrementCounter("Revocation_Write_UnknownError", "");
  }
}

void StoreClientRevocations() {
  StoreClientRevocations(MacintoshPlatform::OptionsManager::GetRevocationLocation(), X509RevocationStore::The());
}

void LoadRevocationsAtStartup(FileLocation const& file, X509RevocationStore& store) {
  try {
    LoadRevocations(file, store);
  } catch (FileIOError const& error) {
    RevocationLogIncrementCounter("Revocation_Read_FileIOError", TextOf(error));
  } catch (OpenSSLError const& error) {
    RevocationLogIncrementCounter("Revocation_Read_OpenSSLError", TextOf(error));
    try {
      if (FilledWithZeros(file))
        RevocationLogIncrementCounter("Revocation_Read_ZerosError", "Revocation file filled with zeros");
    } catch (...) {
    }
  } catch (DebuggableException const& error) {
    RevocationLogIncrementCounter("Revocation_Read_OtherError", TextOf(error));
  } catch (...) {
    RevocationLogIncrementCounter("Revocation_Read_UnknownError", "");
  }
}
