// One libFuzzer program: the entry is chosen when it is built (QIRV_FUZZ_ENTRY).
#include "Entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return QIRV_FUZZ_ENTRY(data, size);
}
