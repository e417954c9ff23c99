// SPDX-License-Identifier: GPL-2.0-or-later
// The format table: the built-in codecs by signature and extension, then the OpenImageIO module,
// where the tool says it is, loaded the first time a file needs it; and the header that the
// integer-only codecs write.
#include "Formats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <utility>

#include "../support/DynamicLibrary.h"
#include "OiioModule.h"

namespace qz::io {

namespace {

constexpr const Codec* kBuiltIn[] = {&kPngCodec,  &kTiffCodec, &kExrCodec,
                                     &kJpegCodec, &kWebpCodec, &kPnmCodec};

// ".png" from "Out.PNG"; empty without an extension.
std::string ExtensionOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

const Codec* BuiltInFor(const std::string& extension) {
  if (extension.empty()) return nullptr;
  for (const Codec* codec : kBuiltIn) {
    const std::string list = std::string(" ") + codec->extensions + " ";
    if (list.find(" " + extension + " ") != std::string::npos) return codec;
  }
  return nullptr;
}

// Where the module is, as SetOiioModulePath says: its path, or why there is none.
struct OiioModulePlace {
  std::string path;
  std::string missing = std::string(kOiioModuleFileName) + " not found: no path was given for it";
};
OiioModulePlace& Place() {
  static OiioModulePlace place;
  return place;
}

// The module's entry points, once loaded; throws naming `path` (the file that needed it) when
// it cannot be loaded.
const OiioModuleEntries& OiioModule(const std::string& path) {
  static std::once_flag once;
  static OiioModuleEntries entries;
  static std::string failure;
  std::call_once(once, [] {
    const OiioModulePlace& module = Place();
    if (module.path.empty()) {
      failure = module.missing;
      return;
    }
    void* library = qz::support::OpenLibrary(module.path);
    const auto get = library ? reinterpret_cast<OiioModuleEntriesFn>(
                                   qz::support::FindSymbol(library, kOiioModuleEntryName))
                             : nullptr;
    if (get)
      entries = get();
    else
      failure = module.path + ": " + qz::support::LastLoadError();
  });
  if (!failure.empty())
    throw ToolError(
        QuotedName(path) + ": this format needs the OpenImageIO module, which cannot be loaded: " +
        failure);
  return entries;
}

}  // namespace

void SetOiioModulePath(std::string path, std::string missing) {
  Place() = {std::move(path), std::move(missing)};
}

FileHeader WritableAsIntegers(const FileHeader& wanted) {
  FileHeader header = wanted;
  if (header.type != SampleType::kU8) header.type = SampleType::kU16;
  const bool alpha =
      std::find(header.channels.begin(), header.channels.end(), "A") != header.channels.end();
  const bool grey = header.channels.size() == (alpha ? 2u : 1u);
  header.channels = grey ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
  if (alpha) header.channels.push_back("A");
  return header;
}

const Codec& CodecForReading(InputFile& file) {
  uint8_t head[16];
  const size_t bytes = file.Read(head, sizeof head);
  file.Rewind();
  for (const Codec* codec : kBuiltIn)
    if (codec->sniff && codec->sniff(head, bytes)) return *codec;
  if (const Codec* codec = BuiltInFor(ExtensionOf(file.path()))) return *codec;
  return *OiioModule(file.path()).codec;
}

const Codec& CodecForWriting(const std::string& path) {
  if (const Codec* codec = BuiltInFor(ExtensionOf(path))) return *codec;
  const OiioModuleEntries& module = OiioModule(path);
  std::string why;
  if (!module.writes(path, why))
    throw ToolError(QuotedName(path) + ": cannot write this kind of file: " + why);
  return *module.codec;
}

}  // namespace qz::io
