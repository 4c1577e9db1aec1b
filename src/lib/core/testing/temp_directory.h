#pragma once

#include "compat/fs/testing/scratch_folder.h"

#include <string>

// A private directory under the system's temporary folder, removed with everything in it.
class TempDirectory : public compat::fs::ScratchFolder {
public:
    std::string File(const std::string& name) const { return Path() + "/" + name; }
};

using compat::fs::ReadWholeFile;
using compat::fs::WriteWholeFile;
