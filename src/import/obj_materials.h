#pragma once

// Finds the OBJ file's "usemtl" names that none of its .mtl libraries
// defines: the import library makes up a plain material for each, so their
// faces would lose their texture without a word.

#include <string>
#include <vector>

namespace stripconv {

void WarnUndefinedObjMaterials(const std::string& objPath, std::vector<std::string>& warnings);

}  // namespace stripconv
