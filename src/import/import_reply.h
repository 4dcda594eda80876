#pragma once

// The bytes in which the import child sends its result to the parent. The
// parent reads them as untrusted input: every length is checked against what
// remains, and the reply must end exactly where its last field does.

#include <cstdint>
#include <string>
#include <vector>

#include "import/scene_import.h"
#include "io/status.h"

namespace stripconv {

std::vector<uint8_t> EncodeImportReply(const Status& status, const ImportResult& result);

// False, with `error` saying why, when the bytes are not exactly one reply.
bool DecodeImportReply(const std::vector<uint8_t>& bytes, Status& status, ImportResult& result, std::string& error);

}  // namespace stripconv
