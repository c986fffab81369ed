#include "Processes/ChildWorker/ChildLaunch.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Processes/FileDescriptors/FileDescriptors.h"
#include "Processes/ChildWorker/MsgFraming.h"
#include "Processes/FileDescriptor.h"
#include "Processes/UNIXPasswdDB.h"

namespace ChildWorker {

namespace {

char const kThisFile[] = "ChildLaunch.cpp";

// Past this a group list is refused rather than allocated: the kernel takes no more.
constexpr int kLargestGroupList = 65536;

struct UserIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// What the forked process uses, all of it made before the fork.
struct Prepared {
  char const* path = nullptr;
  std::vector<char*> argv;
  int tableSize = 0;
  bool switchUser = false;
  UserIdentity identity;
};

[[noreturn]] void RaiseLaunchError(char const* type, std::uint32_t line, std::string const& text) {
  throw ProtocolError(kParent, ForeignErrorInfo(type, kThisFile, std::to_string(line), text));
}

UserIdentity ResolveUser(std::string const& name) {
  passwd* entry = nullptr;
  int const status = UNIXPasswdDB::lookupPW(name.c_str(), &entry);
  if (status == -1) RaiseLaunchError("userNotFound", __LINE__, "no user named " + name);
  if (status != 0) RaiseLaunchError("uidLookupError", __LINE__, ErrnoText(status));
  std::unique_ptr<passwd, void (*)(void*)> const owned(entry, std::free);
  UserIdentity identity;
  identity.uid = entry->pw_uid;
  identity.gid = entry->pw_gid;
  int count = 32;
  for (;;) {
    identity.groups.resize(std::size_t(count));
    int found = count;
    if (getgrouplist(name.c_str(), identity.gid, identity.groups.data(), &found) != -1) {
      identity.groups.resize(std::size_t(found));
      break;
    }
    if (found <= count) found = count * 2;
    if (found > kLargestGroupList)
      RaiseLaunchError("uidLookupError", __LINE__, "too many groups for user " + name);
    count = found;
  }
  return identity;
}

// The descriptor itself when it is above standard input, output and error, or a close-on-exec
// copy that is: moving one pipe end onto standard input must not overwrite the other.
int AboveStandard(int fd, FileDescriptor& copy) {
  if (fd > 2) return fd;
  copy.Reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!copy.IsOpen()) throw PipeSyscallFailed(kParent, errno);
  return copy.Get();
}

// --- The forked process: async-signal-safe calls only from here on. ---

void WriteFully(int fd, char const* text, std::size_t length) {
  while (length > 0) {
    ssize_t const written = ::write(fd, text, length);
    if (written == -1 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= std::size_t(written);
  }
}

std::size_t FormatDecimal(unsigned value, char* out) {
  char digits[12];
  std::size_t count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

[[noreturn]] void ReportAndExit(int out, char const* type, unsigned line, char const* text) {
  char lineText[12];
  std::size_t const lineLength = FormatDecimal(line, lineText);
  char header[kMaxHeaderLength];
  HeaderWriter writer(header, sizeof header);
  writer.Begin("error", 5);
  writer.Attribute("type", 4, type, std::strlen(type));
  writer.Attribute("file", 4, kThisFile, sizeof kThisFile - 1);
  writer.Attribute("line", 4, lineText, lineLength);
  writer.TruncatedAttribute("debugInfo", 9, text, std::strlen(text));
  std::size_t const length = writer.Finish();
  if (length != 0) WriteFully(out, header, length);
  _exit(1);
}

[[noreturn]] void ReportErrnoAndExit(int out, char const* type, unsigned line, int error) {
  ReportAndExit(out, type, line, ErrnoText(error));
}

// The groups first and the user last: once the user id has changed, the process may no longer
// change its groups, and keeping root's supplementary groups would leave it their access.
void SwitchUser(UserIdentity const& identity, int out) {
  bool const root = geteuid() == 0;
  if (setgroups(identity.groups.size(), identity.groups.data()) != 0 || setgid(identity.gid) != 0 ||
      setuid(identity.uid) != 0) {
    // A process that is not root may not switch: it runs the program as its own user.
    if (errno == EPERM && !root) return;
    ReportErrnoAndExit(out, "setuidFailed", __LINE__, errno);
  }
  if (identity.uid != 0 && setuid(0) == 0) {
    ReportAndExit(out, "setuidFailed", __LINE__,
                  "the process could take back the root user after the switch");
  }
}

[[noreturn]] void RunChild(Prepared const& prepared, int childIn, int childOut) {
  if (dup2(childIn, STDIN_FILENO) == -1) ReportErrnoAndExit(childOut, "dup2Error", __LINE__, errno);
  if (dup2(childOut, STDOUT_FILENO) == -1) ReportErrnoAndExit(childOut, "dup2Error", __LINE__, errno);
  CloseFileDescriptors(3, prepared.tableSize, nullptr, 0);
  if (prepared.switchUser) SwitchUser(prepared.identity, childOut);
  execv(prepared.path, prepared.argv.data());
  ReportErrnoAndExit(childOut, "execError", __LINE__, errno);
}

}  // namespace

std::string ForeignErrorInfo(std::string const& type, std::string const& file, std::string const& line,
                             std::string const& debugInfo) {
  return "(type: " + type + " file: " + file + " line: " + line + " debugInfo: " + debugInfo + ")";
}

pid_t LaunchChild(LaunchPlan const& plan, int childIn, int childOut) {
  Prepared prepared;
  prepared.path = plan.path.c_str();
  prepared.argv.push_back(const_cast<char*>(plan.path.c_str()));
  for (std::string const& argument : plan.arguments)
    prepared.argv.push_back(const_cast<char*>(argument.c_str()));
  prepared.argv.push_back(nullptr);
  if (!plan.userName.empty()) {
    prepared.switchUser = true;
    prepared.identity = ResolveUser(plan.userName);
  }
  FileDescriptor inCopy;
  FileDescriptor outCopy;
  childIn = AboveStandard(childIn, inCopy);
  childOut = AboveStandard(childOut, outCopy);
  prepared.tableSize = HighestFileDescriptor();
  pid_t const pid = fork();
  if (pid == -1) throw ForkSyscallFailed(kParent, errno);
  if (pid == 0) RunChild(prepared, childIn, childOut);
  return pid;
}

}  // namespace ChildWorker
