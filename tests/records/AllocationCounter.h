#pragma once

// The global allocation functions, replaced in the binary that links
// AllocationCounter.cpp, count every allocation.
long allocationCount();
