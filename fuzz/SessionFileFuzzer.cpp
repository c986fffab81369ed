// logind's session files, which carry user names and seat names from outside. The first byte
// gives the length of the file name; the rest is the file. The record must keep its invariants.

#include "Platform/Sessions/SessionInfo.h"
#include "Strings/ByteStrings.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const name = input.Take(input.TakeByte() % 24u);
  MacintoshPlatform::SessionInfo const session = MacintoshPlatform::ReadLogindSessionFile(name, input.Rest());
  ConstData const user(session.userName.Ref());
  fuzz::Check(IsUTF8(UStringRef<Binary8Bit>(user.begin(), user.end())), "a user name that is not UTF-8");
  fuzz::Check(session.sessionID >= 0, "a negative session id");
  return 0;
}
