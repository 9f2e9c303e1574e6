// The X harness's failures as GoogleTest failures of the test that met them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "x_session.h"

inline void report_harness_failures_to_gtest()
{
    set_harness_failure_handler([](const std::string& what) { ADD_FAILURE() << what; });
}
