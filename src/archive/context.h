// The archive context behind the C handle ZedArchive: the file's source and what its scan
// found. Shared by the archive's entry points and the renderer's, which opens an entry.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "archive/archive.h"
#include "zedpict_archive.h"

struct ZedArchive {
    std::unique_ptr<zed::archive::Source> source;
    zed::archive::Scan scan;
    int kind = -1;
    std::string message;
    bool warning = false;

    int failWith(int status, std::string text) {
        message = std::move(text);
        warning = false;
        scan = zed::archive::Scan();
        kind = -1;
        return status;
    }
};
