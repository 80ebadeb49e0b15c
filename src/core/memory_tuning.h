#pragma once
// The program's memory allocator tuned before anything is allocated.

namespace karvel {

// Starts the program over once, at the very top of main, with the C
// library's allocator asked to back its large blocks with huge pages
// (GLIBC_TUNABLES glibc.malloc.hugetlb=1). A build over hundreds of
// thousands of points lays out and frees hundreds of megabytes, and
// faulting that in 4 KiB pages costs seconds on its own. The tunable is
// read only when a program starts, hence the new start. Returns (and the
// program goes on as it is) when the setting is already present, whatever
// its value, or when the new start cannot be made.
void restart_with_tuned_allocator(char** argv);

}  // namespace karvel
