// SPDX-License-Identifier: MIT
#include "process.h"

#include <csignal>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Feeding a FIFO whose reader has failed must give EPIPE, not end the tests.
    (void)signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    start_test_run();
    int status = RUN_ALL_TESTS();
    end_test_run();
    return status;
}
