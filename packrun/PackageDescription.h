// The text description that mkpackage builds a package from: one item per
// line, a keyword and its attributes as name=value pairs. The syntax and every
// keyword are described in doc/package-format.md ("Package descriptions").
#pragma once

#include <string>

#include "packrun/PackageBuilder.h"
#include "platform/Status.h"

// Parses a description; files it names are read relative to baseDir.
// Errors name the description file and line.
Status ParseDescription(const std::string& text, const std::string& fileName, const std::string& baseDir,
                        CPackageInput& out);

// Reads and parses a description file.
Status LoadDescription(const std::string& path, CPackageInput& out);
