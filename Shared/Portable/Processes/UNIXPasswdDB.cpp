#include "Processes/UNIXPasswdDB.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The string space an entry may need grows with its texts; past this, the entry is refused
// rather than letting a corrupt database drive the allocation.
constexpr std::size_t kLargestEntrySpace = 1 << 20;

// Runs one re-entrant look-up with a buffer that grows while the system asks for more room.
// `call` is getpwnam_r or getpwuid_r bound to its key.
template <typename Call>
int LookUp(Call call, passwd& entry, std::vector<char>& space) {
  std::size_t size = 1024;
  for (;;) {
    space.resize(size);
    passwd* found = nullptr;
    int const error = call(&entry, space.data(), space.size(), &found);
    if (error == ERANGE && size < kLargestEntrySpace) {
      size *= 2;
      continue;
    }
    if (error != 0) return error;
    return found == nullptr ? -1 : 0;
  }
}

char const* TextOrEmpty(char const* text) { return text == nullptr ? "" : text; }

int CopyEntry(passwd const& entry, passwd** copy) {
  char const* const name = TextOrEmpty(entry.pw_name);
  char const* const dir = TextOrEmpty(entry.pw_dir);
  char const* const shell = TextOrEmpty(entry.pw_shell);
  std::size_t const nameSize = std::strlen(name) + 1;
  std::size_t const dirSize = std::strlen(dir) + 1;
  std::size_t const shellSize = std::strlen(shell) + 1;
  auto* const block = static_cast<char*>(std::calloc(1, sizeof(passwd) + nameSize + dirSize + shellSize));
  if (block == nullptr) return ENOMEM;
  auto* const record = reinterpret_cast<passwd*>(block);
  char* text = block + sizeof(passwd);
  record->pw_name = static_cast<char*>(std::memcpy(text, name, nameSize));
  text += nameSize;
  record->pw_dir = static_cast<char*>(std::memcpy(text, dir, dirSize));
  text += dirSize;
  record->pw_shell = static_cast<char*>(std::memcpy(text, shell, shellSize));
  record->pw_uid = entry.pw_uid;
  record->pw_gid = entry.pw_gid;
  *copy = record;
  return 0;
}

int LookUpByName(char const* name, passwd& entry, std::vector<char>& space) {
  if (name == nullptr) return -1;
  return LookUp(
      [name](passwd* e, char* b, std::size_t n, passwd** r) { return getpwnam_r(name, e, b, n, r); }, entry,
      space);
}

}  // namespace

namespace UNIXPasswdDB {

int lookupUID(char const* name, unsigned int& uid) {
  passwd entry{};
  std::vector<char> space;
  int const status = LookUpByName(name, entry, space);
  if (status == 0) uid = entry.pw_uid;
  return status;
}

int lookupPW(char const* name, passwd** copy) {
  *copy = nullptr;
  passwd entry{};
  std::vector<char> space;
  int const status = LookUpByName(name, entry, space);
  return status == 0 ? CopyEntry(entry, copy) : status;
}

int lookupPW(unsigned int uid, passwd** copy) {
  *copy = nullptr;
  passwd entry{};
  std::vector<char> space;
  int const status = LookUp(
      [uid](passwd* e, char* b, std::size_t n, passwd** r) { return getpwuid_r(uid_t(uid), e, b, n, r); },
      entry, space);
  return status == 0 ? CopyEntry(entry, copy) : status;
}

}  // namespace UNIXPasswdDB
