// How many threads parallel work may use: every core by default, VENDRAL_THREADS=N to choose
// (1 keeps the work on the calling thread).
#pragma once

namespace vendral::os {

// At least 1. Read on each call, so that a change of the variable takes effect at once.
unsigned threadCount();

} // namespace vendral::os
