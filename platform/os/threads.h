// How many threads parallel work may use: every core by default, VENDRAL_THREADS=N to choose
// (1 keeps the work on the calling thread), fewer under an address-space limit.
#pragma once

namespace vendral::os {

// At least 1, and no more than addressSpaceThreads allows. Read on each call, so that a
// change of the variable or the limit takes effect at once.
unsigned threadCount();

// How many threads fit the process's address-space limit (RLIMIT_AS) with room left for the
// data, at least 1; 0 when there is no limit.
unsigned addressSpaceThreads();

} // namespace vendral::os
