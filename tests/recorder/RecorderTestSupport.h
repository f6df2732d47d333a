#pragma once

#include <string>

#include "recordingsupport/RecordingTestSupport.h"

namespace RecorderTest {

// The sampling limits of the worked examples, as SQL rows.
std::string ExampleLimitsSql();

}  // namespace RecorderTest
