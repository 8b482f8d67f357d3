// references.h - variable references: (DATA:name), (FILE:name) and (STATUS:name)
// replaced by the values the databanks hold.
#pragma once

#include <string>
#include <string_view>

#include "databank/data.h"

namespace runner {

// One reference replaced; the empty text when the text holds none.
std::string ReplaceVariables(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath);

// References replaced until no DATA or FILE reference is left; ends for every text.
std::string ReplaceAll(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath);

// ReplaceAll without waiting, for a caller whose timer comes back: false ("not yet")
// while a databank it reads is being rewritten by a peer (wait keeps since when, up to
// the grace); true with the text in result once every read was answered.
bool ReplaceAllStep(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath,
                    Data::ReadWait& wait, std::string& result);

}  // namespace runner
