#pragma once
// Texts that a machine image can put into one of its OEM strings (SMBIOS type 11) to declare
// the hypervisor it runs under when its other firmware texts do not tell. Each is 20 bytes drawn
// at random once and written as lower-case hexadecimal: the only property they need is that no
// firmware text contains one by chance. They must never change, since images carry them.

namespace OemMarkers {
// Hyper-V firmware.
inline constexpr char kHyperV[] = "186b35dc701a96a258fce29db000ae84713f2045";
// VMware firmware.
inline constexpr char kVMware[] = "1144ff6ca0a3c0642e99902b9e34bd3209d1b23e";
// Xen firmware.
inline constexpr char kXen[] = "703fd40263e2104fd9d304f4436635ebb61ae120";
}  // namespace OemMarkers
