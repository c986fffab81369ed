#pragma once
// What the processor offers to the few routines that have a wider form, each asked of the
// processor itself (and of the system, for the wide registers it must save) when first needed.
// The compiler's own feature test would link its feature table into every program, whose
// initialiser asks the processor a dozen questions before main; on a virtual machine each one
// is a trip to the host.

namespace processor_features {

// The 256-bit integer vectors, with the system saving their registers.
bool HasAVX2();
// The carry-less multiplication and the byte shuffles that go with it.
bool HasCarrylessMultiply();

}  // namespace processor_features
