#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

// Every test binary runs its cases on the main thread of the application's run loop, on the manual clock.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    foundation::RunLoop::main().bindToCurrentThread();
    foundation::RunLoop::main().setClock(std::make_shared<foundation::ManualClock>());
    return RUN_ALL_TESTS();
}
