#pragma once

// Finds the OBJ file's material libraries that the import did not read, and
// its "usemtl" names that none of its libraries defines: the import library
// makes up a plain material for each, so their faces would lose their texture
// without a word.

#include <string>
#include <vector>

namespace stripconv {

// filesRead: the files the import has read.
void WarnMissingObjMaterials(const std::string& objPath, const std::vector<std::string>& filesRead,
                             std::vector<std::string>& warnings);

}  // namespace stripconv
