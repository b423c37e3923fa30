// Reads symbol values from the linked loader (ELF32, big-endian), so that the image
// build can test the limits on what the link placed.
#ifndef BOOT_IMAGE_ELF_SYMBOLS_H
#define BOOT_IMAGE_ELF_SYMBOLS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace image {

// Values of the named symbols in the file's .symtab; throws std::runtime_error when
// the file is not an ELF32 big-endian file or a name is not defined there.
std::map<std::string, std::uint32_t> read_elf_symbols(const std::string& path,
                                                      const std::vector<std::string>& names);

}  // namespace image

#endif
