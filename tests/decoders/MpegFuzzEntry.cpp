// The MPEG fuzz entry under a name of its own, for the corpus replay.
#define FUZZ_ENTRY MpegFuzzOneInput
#include "fuzz/MpegFuzz.cpp"
