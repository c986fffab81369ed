#pragma once
// The thread-exit routines: functions that every thread the base library starts runs last, on
// that thread, in registration order (the thread-local values are disposed this way). Threads
// started by other means do not run them; the main thread's thread-local values are disposed
// when their pointers are destroyed at process exit.

// Appends a routine. Registration may happen at any time, also while threads end.
void AtThreadExit(void (*routine)());

// Runs every registered routine on the calling thread, first registered first. A routine
// registered while the walk is under way is run in the same walk.
void DoThreadExitRoutines();
