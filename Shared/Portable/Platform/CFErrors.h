#pragma once
// Failures of the property-list layer. Each creating function turns a missing result into its
// own error class, so that a caller never holds a null reference where an object was promised.
// The classes carry no data, so their text is their class name; the cast error and the
// parser's error add what a person needs to find the cause.

#include <memory>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Platform/CFOwners.h"

#define ZLN_CF_ERROR(Name) \
  class Name : public DebuggableException {};

ZLN_CF_ERROR(CFStringCreateError)
ZLN_CF_ERROR(CFNumberCreateError)
ZLN_CF_ERROR(CFDataCreateError)
ZLN_CF_ERROR(CFArrayCreateFailed)
ZLN_CF_ERROR(CFDictionaryCreateFailed)
ZLN_CF_ERROR(CFDictionaryGetValueIfPresentFailed)
ZLN_CF_ERROR(CFBundleCreateFailed)
ZLN_CF_ERROR(CFBundleGetMainBundleFailed)
ZLN_CF_ERROR(CFBundleCopyBundleURLFailed)
ZLN_CF_ERROR(CFBundleGetInfoDictionaryFailed)
ZLN_CF_ERROR(CFBundleGetLocalInfoDictionaryFailed)
ZLN_CF_ERROR(ArrayCreateFromXMLDataFailed)
ZLN_CF_ERROR(DictionaryCreateFromXMLDataFailed)
ZLN_CF_ERROR(CFURLCreateWithFileSystemPathFailed)
ZLN_CF_ERROR(CFURLCreateWithFileSystemPathRelativeToBaseFailed)
ZLN_CF_ERROR(CFURLCreateCopyDeletingLastPathComponentFailed)
ZLN_CF_ERROR(CFURLCreateCopyAppendingPathComponentFailed)
ZLN_CF_ERROR(CFURLCreateFromFSRefFailed)
ZLN_CF_ERROR(CFURLCreateWithStringFailed)
ZLN_CF_ERROR(CFURLGetFSRefFailed)
ZLN_CF_ERROR(CFURLGetDataFailed)
ZLN_CF_ERROR(CFURLCopyFileSystemPathFailed)
ZLN_CF_ERROR(CFURLCopyLastPathComponentFailed)
ZLN_CF_ERROR(ConvertCFPropertyListError)
// A value that XML cannot hold (null, a URL, a bundle) was to be written.
ZLN_CF_ERROR(CFPropertyListCreateXMLDataFailed)

#undef ZLN_CF_ERROR

// A value of one kind where another was expected. Its text names both, as in
// "CFCastError: a number where a string was expected".
class GenericCFCastError : public DebuggableException {
 public:
  GenericCFCastError(CFKind expected, CFKind found);
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;
  CFKind Expected() const { return m_expected; }
  CFKind Found() const { return m_found; }

 private:
  CFKind m_expected;
  CFKind m_found;
  // Shared between copies, so that copying the error cannot fail while it is thrown.
  std::shared_ptr<std::string const> m_text;
};

// The cast to the reference type T failed.
template <typename T>
class CFCastError : public GenericCFCastError {
 public:
  using GenericCFCastError::GenericCFCastError;
};

// The parser refused the data; the description says where and why.
class CFPropertyListCreateFromXMLDataFailed : public DebuggableException {
 public:
  // Takes the description over.
  explicit CFPropertyListCreateFromXMLDataFailed(AutoCFString description);
  CFPropertyListCreateFromXMLDataFailed(CFPropertyListCreateFromXMLDataFailed const& other);
  CFPropertyListCreateFromXMLDataFailed& operator=(CFPropertyListCreateFromXMLDataFailed const& other);
  ~CFPropertyListCreateFromXMLDataFailed() override;

  CFStringRef Description() const { return m_description.get(); }
  // "CFPropertyListCreateFromXMLDataFailed: " and the description.
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;

 private:
  AutoCFString m_description;
  std::shared_ptr<std::string const> m_text;
};
