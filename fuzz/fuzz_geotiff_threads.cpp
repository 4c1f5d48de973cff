// fuzz_geotiff on four threads whatever the machine: the blocks are decoded by workers, each
// reading the file's descriptor through a handle of its own. Its corpus is fuzz_geotiff's.
#define VENDRAL_FUZZ_THREADS "4"
#include "fuzz/fuzz_geotiff.cpp"
