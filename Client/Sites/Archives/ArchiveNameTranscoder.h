#pragma once
// How a record name without the UTF-8 mark is read: in the local 8-bit code page when the
// agent's evaluation context says the two differ (ContextArchiveNameTranscoder, which gathering
// gives its archives); without one the bytes are taken as they are.

#include <string>
#include <string_view>

class InspectorTranscodeContext;

class ArchiveNameTranscoder {
 public:
  virtual ~ArchiveNameTranscoder() = default;
  virtual bool RequiredForLocalAndUTF8() const = 0;
  virtual std::string LocalToUTF8(std::string_view local) const = 0;
};

// The names read through an evaluation context's transcoding. A name that cannot be converted
// comes back empty, which no archive entry may have; the context has logged the failure.
class ContextArchiveNameTranscoder final : public ArchiveNameTranscoder {
 public:
  explicit ContextArchiveNameTranscoder(InspectorTranscodeContext const& context) : m_context(context) {}
  bool RequiredForLocalAndUTF8() const override;
  std::string LocalToUTF8(std::string_view local) const override;

 private:
  InspectorTranscodeContext const& m_context;
};
