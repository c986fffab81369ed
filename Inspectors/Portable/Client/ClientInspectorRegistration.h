#pragma once
// Keeps the agent's own phrases ("client" with its evaluation cycles, the servers and relays,
// the evaluator flags and the placeholders) in a program: their registrations are static objects
// of this library, which the linker keeps only when the program calls this once. Also installs
// the agent's version-resource table for the module attributes.
void RegisterClientSelfInspectors();
