// The AAC fuzz entry under a name of its own, for the corpus replay.
#define FUZZ_ENTRY AacFuzzOneInput
#include "fuzz/AacFuzz.cpp"
