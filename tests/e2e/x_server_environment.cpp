// test_e2e's one private X server: started before the first test, stopped after the last, and
// named in DISPLAY for every child. Kept out of x_session.cpp because the X exerciser starts a
// server per test instead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness_failures.h"
#include "x_session.h"

namespace {

x_server server;

class x_server_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        report_harness_failures_to_gtest();
        std::string error;
        ASSERT_TRUE(start_x_server(server, {}, milliseconds(15000), &error)) << error;
        setenv("DISPLAY", server.name.c_str(), 1);
        ASSERT_TRUE(connect_display(server.name)) << "cannot connect to " << server.name;
    }

    void TearDown() override
    {
        disconnect_display();
        terminate_process(server.process, milliseconds(3000));
    }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new x_server_environment);

}  // namespace
