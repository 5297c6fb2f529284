// SPDX-License-Identifier: MIT
#include <csignal>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Feeding a FIFO whose reader has failed must give EPIPE, not end the tests.
    signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
