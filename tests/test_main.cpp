// The main of every unit test program. The tests render on this thread (and
// on threads it creates, which start from its control register on Linux),
// with denormals flushed as in the player, so that expected samples are the
// player's. Threads that render through the wave stream set it themselves.

#include "dsp/flush_denormals.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const FlushDenormals flush;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
