// Files compiled into the binary at build time (see cmake/assets.cmake): the
// served browser files in ascending byte order of their path, and the page
// templates by name. The bytes live for the whole process.
#pragma once

#include <span>
#include <string_view>

namespace vorn::embedded {

struct EmbeddedFile {
    std::string_view path;
    const char* begin;
    const char* end;

    std::string_view bytes() const { return {begin, static_cast<std::size_t>(end - begin)}; }
};

std::span<const EmbeddedFile> static_files();
std::span<const EmbeddedFile> templates();

}  // namespace vorn::embedded
