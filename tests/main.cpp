#include <csignal>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The program may stop reading before all of its input is sent.
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
