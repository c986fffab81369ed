#pragma once
// ActionParameterTable: the named text parameters of one action, in the order they were
// defined. Definitions come from the action message's parameter fields, the script's
// "parameter" commands and the action manager; each is one line, "name"="value" or
// "name"=secure "base64" for a value only this agent can decrypt. Names are unique ignoring
// ASCII letter case. Secure values are decrypted in place with the key and initialisation
// vector of the action message's file-list transform; nothing of them is ever logged.

#include <cstdint>

#include "Client/Actions/Scripts/TranscodeHooks.h"
#include "Core/ExtensibleArray.h"
#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"

struct STDFileTransform;

struct ActionParameterItem {
  CopiedUString<UTF8> name;
  // The Base64 text of a secure value until the table is decrypted, its plain text after.
  CopiedUString<UTF8> value;
  bool secure = false;
};

class ActionParameterTable {
 public:
  using UTF8ToEncodedFunction = ::UTF8ToEncodedFunction;
  using EncodedToUTF8Function = ::EncodedToUTF8Function;

  enum AddResult : int { kAdded = 0, kMalformed = 1, kExists = 2, kTranscodingFailed = 3 };
  enum DecryptionState : int { kNotDecrypted = 0, kDecryptionFailed = 1, kDecrypted = 2 };

  ActionParameterTable() = default;
  ActionParameterTable(ActionParameterTable const& other);
  // A copy of the other's items, mark and decryption state.
  ActionParameterTable& operator=(ActionParameterTable const& other);
  ~ActionParameterTable() = default;

  // Installed once by start-up, before any action is read.
  static void SetTranscodeFunctions(UTF8ToEncodedFunction utf8ToLocal, UTF8ToEncodedFunction utf8ToVkf,
                                    EncodedToUTF8Function vkfToUTF8);

  // Parses one definition and appends it: an AddResult. The name's percent escapes are always
  // decoded (read in the content-file character set; an invalid one throws its
  // CharacterSetResult); the value's only with `decodeValue`. Nothing changes unless kAdded.
  int Add(UStringRef<UTF8> const& definition, bool decodeValue);
  // The first item whose name equals the name ignoring ASCII letter case; the value view lives
  // as long as the item.
  bool Find(UStringRef<UTF8> const& name, UStringRef<UTF8>& value, bool& secure) const;
  bool HaveSecureActionParameter() const;
  // Decrypts every secure value (Base64 of AES-256-CBC under the transform's key and IV, then
  // the content-file character set). Any failure, a transform that is not encrypted first of
  // all, throws ActionParameterDecryptionFailure, and so does every later call; after success
  // later calls do nothing.
  void DecryptSecureActionParameters(STDFileTransform const& transform);
  void MarkPreDownloadEntries();
  // Removes the items added since the mark, newest first.
  void RemovePreDownloadEntries();

  std::uint32_t Count() const { return m_items.Count(); }
  ActionParameterItem const& operator[](std::uint32_t index) const { return m_items[index]; }
  DecryptionState State() const { return m_state; }

  static UTF8ToEncodedFunction m_UTF8ToLocal;
  static UTF8ToEncodedFunction m_UTF8ToVkf;
  static EncodedToUTF8Function m_VkfToUTF8;

 private:
  ExtensibleArray<ActionParameterItem, 1> m_items;
  std::uint32_t m_preDownloadMark = 0;
  DecryptionState m_state = kNotDecrypted;
};
