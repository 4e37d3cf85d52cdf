/*
 * Hashes a binary with SHA-256 and keeps the first hex digits as its tag. static_tag_of reads the
 * file in chunks, so its size does not matter for memory, and throws on failure; own_static_tag
 * runs it once on the running binary and turns a failure into an empty tag.
 */
#include "static_tag.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace vorn {

std::string static_tag_of(const std::filesystem::path& binary) {
    std::ifstream in(binary, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + binary.string());
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    std::array<char, 1 << 16> chunk{};
    while (in) {
        in.read(chunk.data(), chunk.size());
        // The last read usually comes up short and sets the fail state, yet its bytes still count,
        // so gcount decides and not the stream's state.
        if (in.gcount() > 0) EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw std::runtime_error("cannot read " + binary.string());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string tag;
    // Each byte gives two digits, so a length of 20 uses the first 10 bytes of the digest.
    for (unsigned int i = 0; i < length && tag.size() < kStaticTagLength; ++i) {
        tag += kHex[digest[i] >> 4];
        tag += kHex[digest[i] & 0xf];
    }
    return tag;
}

const std::string& own_static_tag() {
    static const std::string tag = [] {
        try {
            return static_tag_of("/proc/self/exe");
        } catch (const std::exception&) {
            return std::string();
        }
    }();
    return tag;
}

}  // namespace vorn
