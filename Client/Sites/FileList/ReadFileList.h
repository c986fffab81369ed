#pragma once
// Reading a list file, optionally inside the "##SC001" compressed container, into a list
// receiver or an STDFileList. A signed read takes the list only when the file holds a leaf list
// and every leaf list is signed by a signer the policy authorises; an unsigned read checks
// nothing and is for the agent's own lists. A failed read leaves an STDFileList as it was,
// except that an epoch text the time parser rejects fails after the list was reset.

#include <cstdint>

class CpuBudget;
class FileListHeaderSet;
class FileListReceiver;
class FileLocation;
class InspectorTranscodeContext;
class SignatureAcceptancePolicy;
class STDFileList;

void ReadFileList(FileLocation const& location, FileListReceiver& receiver, SignatureAcceptancePolicy const& policy,
                  InspectorTranscodeContext const* context, CpuBudget* budget = nullptr);
void ReadFileList(FileLocation const& location, FileListReceiver& receiver, InspectorTranscodeContext const* context);

// Signed reads; the list is left unchanged in the changed sense.
void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     SignatureAcceptancePolicy const& policy, InspectorTranscodeContext const* context,
                     CpuBudget* budget = nullptr);
void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     SignatureAcceptancePolicy const& policy, FileListHeaderSet& headers,
                     InspectorTranscodeContext const* context);
// Unsigned reads; the list is marked changed.
void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     InspectorTranscodeContext const* context);
void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     FileListHeaderSet& headers, InspectorTranscodeContext const* context);

// The signed read, tried a second time with the default signature digests when the deployment
// narrowed them and no signer passed: a site signed before the narrowing must stay readable.
// True when the first try succeeded; false when the second did, and the defaults then stay in
// force. When the second try fails too the earlier algorithms come back and its failure passes
// on; under the defaults the first failure passes on unchanged.
bool TryReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                        SignatureAcceptancePolicy const& policy, InspectorTranscodeContext const* context,
                        CpuBudget* budget = nullptr);
