// Bodies that stay the same for the life of the process (the embedded
// files) copied once into a file, so that large ones can go out with
// sendfile: the kernel then takes the pages by reference instead of copying
// every byte from user memory on every request.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace vorn::http {

struct FileSlice {
    int fd = -1;
    off_t offset = 0;
};

// The file that holds exactly these bytes, made on first use and kept for
// the life of the process; nothing when no such file can be made (the caller
// then writes from memory). `body` must never change or go away: it is
// recognised by its address.
std::optional<FileSlice> constant_body_file(std::string_view body);

}  // namespace vorn::http
