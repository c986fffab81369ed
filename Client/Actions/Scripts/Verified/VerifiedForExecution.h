#pragma once
// The proof that an action's message file passed its signature check for execution in the call
// that is about to run it. Only that check makes one (VerifyActionFileForExecution, in the
// action parsing library), and the running action that runs a script takes one, so no path
// starts a script whose file was not verified for execution.

#include <optional>
#include <string>
#include <utility>

#include "Core/StringFamily/UString.h"

class FileLocation;
class Site;
class VerifiedForExecution;

// True-valued only when the file verifies against the site's masthead keys; see
// ActionSignature.h.
std::optional<VerifiedForExecution> VerifyActionFileForExecution(FileLocation const& messageFile, Site const* site);

class VerifiedForExecution {
 public:
  // The message file that was checked, and the name of its signer.
  std::string const& MessageFile() const { return m_messageFile; }
  CopiedUString<UTF8> const& SignerName() const { return m_signerName; }

 private:
  VerifiedForExecution(std::string messageFile, CopiedUString<UTF8> signerName)
      : m_messageFile(std::move(messageFile)), m_signerName(std::move(signerName)) {}

  friend std::optional<VerifiedForExecution> VerifyActionFileForExecution(FileLocation const& messageFile,
                                                                          Site const* site);
  // The tests of the running action make theirs here; it is defined in the tests alone.
  friend struct VerifiedForExecutionTestAccess;

  std::string m_messageFile;
  CopiedUString<UTF8> m_signerName;
};
