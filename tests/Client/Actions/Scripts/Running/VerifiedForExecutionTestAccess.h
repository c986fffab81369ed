#pragma once
// The proof of a verified message file for the tests that start running actions without a
// signed file of their own; production code has no such door.

#include <string>
#include <utility>

#include "Client/Actions/Scripts/Verified/VerifiedForExecution.h"

struct VerifiedForExecutionTestAccess {
  static VerifiedForExecution Make(std::string messageFile = "unsigned test script") {
    return VerifiedForExecution(std::move(messageFile), CopiedUString<UTF8>());
  }
};
