#pragma once
// The agent's own folders below folders that other users may write ("/var/tmp", "/tmp", a
// session folder). The agent runs as root: a path it opens there by name could lead through a
// link or a folder that another user planted, and whatever it then made, changed or deleted
// would be the planter's choice. These functions open such paths one component at a time from a
// folder already open (`openat`), never following a link that another user could have made, and
// accept only folders that belong to the running user or to root.
//
// What stands in the way (a link, a file, a folder of another user) is refused: each refusal is
// recorded so that the caller can log it with its path. A link, and a file of root's or the
// running user's, is removed (removing a link touches nothing it points to). Another user's item
// is moved aside to a fresh name beside it ("{name}.refused.{random}") when the folder that holds
// it is open to others for writing, and the agent's folder is made in its place, so that a planted
// item cannot keep the agent from its folder; nothing of another user's is deleted or entered. In
// a folder only its owner writes, another user's item stays and the refusal ends the walk.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace OwnedFolders {

struct Refusal {
  std::string path;     // the refused item
  std::string cause;    // what it is: "a link", "not a folder", "a folder of user id 1001"
  std::string outcome;  // "removed", "moved aside to {path}" or "left in place"
};

// "Refused {path}: it is {cause}; {outcome}."
std::string Describe(Refusal const& refusal);

// Whether the folder open at `folder` belongs to the running user or to root.
bool IsTrustedOwner(uid_t owner);

// Opens the folder `name` in the folder open at `parent` (whose path is `parentPath`, for the
// refusals' texts) as the agent's own: made with `mode` when missing, given `mode` when it exists
// and `setMode` is true. -1 when it cannot be had, with errno set.
int OpenChild(int parent, std::string const& parentPath, std::string const& name, mode_t mode, bool setMode,
              std::vector<Refusal>& refusals);

// Opens `relative` (components separated by "/", empty components skipped) below the folder
// `base`, which is trusted and opened as it stands. Missing folders are made with `madeMode`
// when `create` is true; existing ones keep their mode. A link is followed only where it stands
// in a folder that nobody but root or the running user can write and belongs to one of them (so
// the system's own links, "/var" of some systems, still lead where they always did). -1 when a
// component cannot be had, with errno set.
int OpenPath(std::string const& base, std::string_view relative, bool create, mode_t madeMode,
             std::vector<Refusal>& refusals);

// Removes everything inside the folder open at `folder` without following a link: links and
// files are unlinked, folders are entered through `openat` with `O_NOFOLLOW` and removed after
// their contents, at most `kMaxDepth` levels down. True when the folder is empty afterwards.
inline constexpr int kMaxDepth = 64;
bool EmptyFolder(int folder);

}  // namespace OwnedFolders
