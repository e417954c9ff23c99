// SPDX-License-Identifier: GPL-2.0-or-later
// The module file checks: ELF and PE headers read as little-endian fields where they lie, and
// every range they name compared with the file's size.
#include "ModuleImage.h"

namespace qz::minihost {

namespace {

constexpr bool kWide = sizeof(void*) == 8;

// The little-endian field of `bytes` (at most 8) bytes at `at`, or false past the file's end.
bool Field(const ModuleBytesFn& head, uint64_t at, int bytes, uint64_t& value) {
  uint8_t field[8];
  if (!head(at, field, static_cast<size_t>(bytes))) return false;
  value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | field[i];
  return true;
}

// Whether [offset, offset + bytes) lies within a file of `size` bytes, without overflowing.
bool Within(uint64_t offset, uint64_t bytes, uint64_t size) {
  return offset <= size && bytes <= size - offset;
}

std::string CutShort(const std::string& what, uint64_t end, uint64_t size) {
  return std::string("it is cut short: its ") + what + " ends at byte " + std::to_string(end) +
         ", past its end at " + std::to_string(size);
}

std::string ElfProblem(const ModuleBytesFn& head, uint64_t size) {
  uint8_t ident[6];
  if (!head(0, ident, sizeof ident) || ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' ||
      ident[3] != 'F')
    return "it has no ELF header";
  if (ident[4] != (kWide ? 2 : 1))
    return kWide ? "it is a 32-bit ELF file, not a 64-bit module" : "it is not a 32-bit module";
  if (ident[5] != 1) return "it is a big-endian ELF file";
  // Offsets of the fields in the ELF header, for 64 and 32-bit files.
  const uint64_t type = 16, phoff = kWide ? 32 : 28, shoff = kWide ? 40 : 32,
                 phentsize = kWide ? 54 : 42, phnum = kWide ? 56 : 44, shentsize = kWide ? 58 : 46,
                 shnum = kWide ? 60 : 48, header = kWide ? 64 : 52;
  const int word = kWide ? 8 : 4;
  uint64_t kind = 0, ph = 0, sh = 0, ph_size = 0, ph_count = 0, sh_size = 0, sh_count = 0;
  if (!Field(head, type, 2, kind) || !Field(head, phoff, word, ph) ||
      !Field(head, shoff, word, sh) || !Field(head, phentsize, 2, ph_size) ||
      !Field(head, phnum, 2, ph_count) || !Field(head, shentsize, 2, sh_size) ||
      !Field(head, shnum, 2, sh_count) || size < header)
    return CutShort("ELF header", header, size);
  if (kind != 3) return "it is an ELF file but not a shared object";
  if (!Within(ph, ph_size * ph_count, size))
    return CutShort("table of segments", ph + ph_size * ph_count, size);
  if (sh != 0 && !Within(sh, sh_size * sh_count, size))
    return CutShort("table of sections", sh + sh_size * sh_count, size);
  // Each loaded segment's bytes in the file: p_type, then p_offset and p_filesz.
  const uint64_t offset_at = kWide ? 8 : 4, filesz_at = kWide ? 32 : 16;
  for (uint64_t i = 0; i < ph_count; ++i) {
    const uint64_t entry = ph + i * ph_size;
    uint64_t segment_type = 0, offset = 0, bytes = 0;
    if (!Field(head, entry, 4, segment_type) || !Field(head, entry + offset_at, word, offset) ||
        !Field(head, entry + filesz_at, word, bytes))
      return CutShort("table of segments", entry + filesz_at + unsigned(word), size);
    if (segment_type == 1 && !Within(offset, bytes, size))  // PT_LOAD
      return CutShort("loaded segment " + std::to_string(i), offset + bytes, size);
  }
  return {};
}

std::string PeProblem(const ModuleBytesFn& head, uint64_t size) {
  uint64_t mz = 0, pe = 0, signature = 0;
  if (!Field(head, 0, 2, mz) || mz != 0x5A4D || !Field(head, 0x3C, 4, pe) ||
      !Field(head, pe, 4, signature) || signature != 0x4550)
    return "it has no PE header";
  uint64_t sections = 0, optional_size = 0, characteristics = 0, magic = 0, headers = 0;
  const uint64_t coff = pe + 4, optional = coff + 20;
  if (!Field(head, coff + 2, 2, sections) || !Field(head, coff + 16, 2, optional_size) ||
      !Field(head, coff + 18, 2, characteristics) || !Field(head, optional, 2, magic) ||
      !Field(head, optional + 60, 4, headers))
    return CutShort("PE header", optional + 64, size);
  if (magic != (kWide ? 0x20B : 0x10B))
    return kWide ? "it is not a 64-bit module" : "it is not a 32-bit module";
  if (!(characteristics & 0x2000)) return "it is a PE file but not a DLL";
  if (!Within(0, headers, size)) return CutShort("headers", headers, size);
  const uint64_t table = optional + optional_size;
  for (uint64_t i = 0; i < sections; ++i) {
    uint64_t raw_size = 0, raw_offset = 0;
    if (!Field(head, table + i * 40 + 16, 4, raw_size) ||
        !Field(head, table + i * 40 + 20, 4, raw_offset))
      return CutShort("table of sections", table + sections * 40, size);
    if (raw_size != 0 && !Within(raw_offset, raw_size, size))
      return CutShort("section " + std::to_string(i), raw_offset + raw_size, size);
  }
  // The COFF symbols and the string table after them (its length first), which debug builds
  // keep at the file's end; and the certificate table, the one data directory given by file
  // offset (entry 4 of the directories, after 112 bytes of the PE32+ or 96 of the PE32 header).
  uint64_t symbols = 0, symbol_count = 0, strings = 0;
  if (!Field(head, coff + 8, 4, symbols) || !Field(head, coff + 12, 4, symbol_count))
    return CutShort("PE header", coff + 16, size);
  if (symbols != 0) {
    const uint64_t table_end = symbols + symbol_count * 18;
    if (!Field(head, table_end, 4, strings))
      return CutShort("table of symbols", table_end + 4, size);
    if (!Within(table_end, strings, size))
      return CutShort("string table", table_end + strings, size);
  }
  uint64_t directories = 0, certificates = 0, certificate_bytes = 0;
  const uint64_t directory = optional + (kWide ? 112 : 96);
  if (Field(head, optional + (kWide ? 108 : 92), 4, directories) && directories > 4 &&
      Field(head, directory + 4 * 8, 4, certificates) &&
      Field(head, directory + 4 * 8 + 4, 4, certificate_bytes) && certificate_bytes != 0 &&
      !Within(certificates, certificate_bytes, size))
    return CutShort("certificate table", certificates + certificate_bytes, size);
  return {};
}

}  // namespace

ModuleKind PlatformModuleKind() {
#ifdef _WIN32
  return ModuleKind::kPe;
#else
  return ModuleKind::kElf;
#endif
}

std::string ModuleImageProblem(ModuleKind kind, const ModuleBytesFn& read_at, uint64_t file_size) {
  return kind == ModuleKind::kElf ? ElfProblem(read_at, file_size) : PeProblem(read_at, file_size);
}

}  // namespace qz::minihost
