// references.h - variable references: (DATA:name), (FILE:name) and (STATUS:name)
// replaced by the values the databanks hold.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"

namespace runner {

// One reference replaced; the empty text when the text holds none.
std::string ReplaceVariables(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath);

// References replaced until no DATA or FILE reference is left; ends for every text.
std::string ReplaceAll(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath);

}  // namespace runner
