// file_internal.h - what the parts of module File share and no one else uses: the swap
// names and the lock of file.cpp, for the recovery that a person asks for (recover.cpp).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/whole_files.h"

namespace File::internal {

// A swap name of the interface file whose listed name is given, in any letter case;
// ours tells whether a consumer of this project made it.
bool IsInterfaceSwap(std::string_view fileName, std::string_view listed, bool& ours);

// What a consumer does alone about the file's swaps that are left behind (ours deleted
// or moved back); the text tells of the peers' swaps left alone.
std::string RecoverOwnStaleSwaps(platform::Environment& env, const std::string& resolved, const std::string& host);

// The interface file opened and locked as consumers lock it, the file that the path
// names while the lock is held (created empty when missing and asked to). Not open, with
// the reason empty, when it is missing; info is its status.
platform::HostFile LockInterface(const std::string& resolved, const std::string& host, bool create, bool exclusive,
                                 struct stat& info, std::string& reason);

}  // namespace File::internal
