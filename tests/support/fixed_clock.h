// fixed_clock.h - instants on one fixed day, for tests that set the clock.
#pragma once

#include "platform/clock.h"

namespace testing_support {

// The instant seconds after midnight on 09-05-2002: At(73793.25) is 20:29:53.25.
platform::Instant At(double seconds);

}  // namespace testing_support
