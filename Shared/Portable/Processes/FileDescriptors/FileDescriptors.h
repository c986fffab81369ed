#pragma once
// Keeping the agent's own descriptors out of the programs it starts. Both functions are called
// between fork and exec, so they use system calls only: no allocation, no locks, no stdio.

// The size of the process's descriptor table: every open descriptor is below it.
int HighestFileDescriptor();

// Marks every descriptor from `high` - 1 down to `low` close-on-exec; descriptors that are not
// open are passed over. The list of descriptors to keep is accepted for the callers that hold
// close-on-exec descriptors of their own (an exec error reporter's pipe) and changes nothing.
// When `high` is the table size (or above), descriptors past it are marked too: the table may
// have shrunk since they were opened.
void CloseFileDescriptors(int low, int high, int const* keep, unsigned long keepCount);
