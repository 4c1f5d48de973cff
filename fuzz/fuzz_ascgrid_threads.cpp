// fuzz_ascgrid on four threads whatever the machine: the values are scanned in chunks on
// workers. Its corpus is fuzz_ascgrid's.
#define VENDRAL_FUZZ_THREADS "4"
#include "fuzz/fuzz_ascgrid.cpp"
