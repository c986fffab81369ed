// The digests of a file's contents and the two path forms of any item. The digests are the
// host's to compute (CryptoInspectorContext), so that this library links no cryptography and
// the host decides how a long digest is cut short.

#include <string>

#include "Inspectors/Mac/FileSystem/HFSPaths.h"
#include "Inspectors/Portable/Contexts/CryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Platform/CFErrors.h"
#include "Strings/CaseMapping.h"

namespace {

// Shared by the six wrappers below, which differ only in the algorithm they pass. The hash is
// computed from the file's location by the host, so this function neither opens nor reads the file
// itself.
inspector_string Digest(file const& value, HashAlgorithm::Type type) {
  // The crypto interface is a sibling base of the host's context, hence the cross-cast.
  auto const* const crypto = dynamic_cast<CryptoInspectorContext const*>(Get_Generic_Inspector_Context());
  // A dynamic_cast of a null pointer gives null, so having no context at all and having one
  // without the crypto interface both end here.
  if (!crypto) throw NoInspectorContext();
  std::string const digest = crypto->HashFile(value.Location(), type);
  // The host's text is read as UTF-8 and put in canonical NFC before it becomes an inspector
  // string.
  return inspector_string(CanonicalNFC(UTF8Ref(digest)).Ref());
}

// A Digests registration takes a function of the file alone, so each algorithm needs a wrapper
// that fixes the type.
inspector_string FileMD5(file const& value) { return Digest(value, HashAlgorithm::kMD5); }
inspector_string FileSHA1(file const& value) { return Digest(value, HashAlgorithm::kSHA1); }
inspector_string FileSHA224(file const& value) { return Digest(value, HashAlgorithm::kSHA224); }
inspector_string FileSHA256(file const& value) { return Digest(value, HashAlgorithm::kSHA256); }
inspector_string FileSHA384(file const& value) { return Digest(value, HashAlgorithm::kSHA384); }
inspector_string FileSHA512(file const& value) { return Digest(value, HashAlgorithm::kSHA512); }

// Finish() runs on the location before its path is read; keep that order. A path without an HFS
// form raises an error instead of giving an empty string.
inspector_string HFSPathOfObject(filesystem_object const& object) {
  object.Location().Finish();
  std::optional<std::string> const path = HFSPathOf(ConstData(object.Location().Path()).AsStringView());
  if (!path) throw CFURLCopyFileSystemPathFailed();
  return inspector_string(UTF8Ref(*path));
}

// Hands out the location's path as it stands, without the Finish() call or the conversion that the
// HFS form goes through.
inspector_string Path(filesystem_object const& object) { return inspector_string(object.Location().Path()); }

using Digests = Property<file, inspector_string>;
Digests const md5("md5", "md5s", FileMD5, DependsOnlyOnParameters);
Digests const sha1("sha1", "sha1s", FileSHA1, DependsOnlyOnParameters);
Digests const sha2_224("sha2_224", "sha2_224s", FileSHA224, DependsOnlyOnParameters);
Digests const sha2_256("sha2_256", "sha2_256s", FileSHA256, DependsOnlyOnParameters);
Digests const sha2_384("sha2_384", "sha2_384s", FileSHA384, DependsOnlyOnParameters);
Digests const sha2_512("sha2_512", "sha2_512s", FileSHA512, DependsOnlyOnParameters);
// The SHA-2 digests are registered under a second spelling with the same functions, so a change to
// FileSHA256 shows in both "sha2_256" and "sha256". MD5 and SHA-1 have one name each.
Digests const sha224("sha224", "sha224s", FileSHA224, DependsOnlyOnParameters);
Digests const sha256("sha256", "sha256s", FileSHA256, DependsOnlyOnParameters);
Digests const sha384("sha384", "sha384s", FileSHA384, DependsOnlyOnParameters);
Digests const sha512("sha512", "sha512s", FileSHA512, DependsOnlyOnParameters);

// Both path forms hang on filesystem_object and so serve folders too, while the digests above take
// a file.
Property<filesystem_object, inspector_string> const hfsPath("hfs path", "hfs paths", HFSPathOfObject, nullptr);
Property<filesystem_object, inspector_string> const posixPath("posix path", "posix paths", Path, nullptr);

}  // namespace
