#include "platform/memory.hpp"

// The C runtime's heap gives freed pages back to the system itself.
void releaseFreedMemory() {}
