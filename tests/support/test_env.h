// Environment shared by every test binary.
#pragma once
#include <string>

namespace testenv {

// A private temporary folder for this test process (removed at exit).
const std::string& TempDir();
// A new empty folder below TempDir().
std::string MakeTempSubdir(const char* prefix);
// Folder of a test artefact (PNG contact sheets and the like); created on demand.
std::string ArtefactDir();

} // namespace testenv
