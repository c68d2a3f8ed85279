// The process's heap as the system sees it.
#pragma once

// Hands back to the system the memory the program has freed but the allocator still holds (the
// GNU C library keeps freed small blocks mapped); does nothing where the allocator returns it
// by itself.
void releaseFreedMemory();
