// Opens the Unicode data files the tests check against, from the folder the build names.
#pragma once

#include <fstream>
#include <string>

// The file of that name in VANTREL_UCD_DIR. The folder is given as a Unix path; a Windows build
// under wine reaches it through drive Z: when the current drive does not map it.
inline std::ifstream openUcdFile(const std::string& name) {
    const std::string path = std::string(VANTREL_UCD_DIR) + "/" + name;
    std::ifstream file(path);
    if (!file && path.starts_with("/")) {
        file.open("Z:" + path);
    }
    return file;
}
