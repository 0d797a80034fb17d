/*
 * Reads a manifest the way the updater reads it, whether the manifest comes from a file or over
 * HTTP. ReadManifestFile and FetchManifest only gather the bytes and pass them to
 * ManifestFromBytes, which saves them into a scratch program folder and reads each value back from
 * that copy. ListedFilePath turns a listed name into a path below the local release folder, and
 * DigestOfFile gives the size and SHA-256 that the signed digest section records for that path.
 */
#include "release/ReleaseManifest.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/Folders.hpp"
#include "platform/HttpClient.hpp"
#include "platform/MemoryStream.hpp"
#include "platform/ProfileFile.hpp"
#include "platform/ProgramFolder.hpp"
#include "release/PathText.hpp"
#include "release/ScratchFolder.hpp"

namespace release {

Manifest ManifestFromBytes(std::string_view bytes) {
  // Declared first, so it is destroyed last: it outlives the TIniFile below. The returned Manifest
  // holds only values already read, so removing the folder at return loses nothing.
  ScratchFolder program_folder;
  // The same steps as the version check: the update folder, the received
  // bytes saved unchanged, every value read from the saved copy.
  platform::CreateFolder(platform::FullPath(program_folder.Path(), update_files::kUpdateFolder));
  platform::TMemoryStream buffer;
  buffer.Write(bytes.data(), bytes.size());
  const std::string saved = platform::FullPath(program_folder.Path(), update_files::kSavedManifest);
  buffer.SaveToFile(saved);

  const platform::TIniFile manifest(saved);
  return Manifest{std::string(bytes), manifest.ReadString("update", "Version", ""),
                  update_files::FileList::Read(manifest)};
}

Manifest ReadManifestFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Catches a file that cannot be opened; the check after the read catches a read that fails part
  // way.
  if (!file) throw std::runtime_error("the manifest " + path + " cannot be read");
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) throw std::runtime_error("the manifest " + path + " cannot be read");
  return ManifestFromBytes(bytes.str());
}

bool IsWebAddress(std::string_view text) {
  const std::string start = platform::AsciiUpperCase(text.substr(0, 8));
  return start.starts_with("HTTP://") || start.starts_with("HTTPS://");
}

std::string ManifestAddress(std::string_view text) {
  if (!text.empty() && text.back() == '/') {
    return update_files::FileAddress(text, update_files::kManifestName);
  }
  return std::string(text);
}

Manifest FetchManifest(const std::string& address) {
  platform::TMemoryStream buffer;
  platform::TIdHTTP http(nullptr);
  // If Get throws, no Manifest is built and no scratch folder is created.
  http.Get(address, buffer);
  return ManifestFromBytes(buffer.View());
}

std::filesystem::path ListedFilePath(const std::filesystem::path& folder, const std::string& name,
                                     TargetSystem system) {
  // Separators are found by the code page's rules. Each part then goes through PathOf, so
  // "skin\theme.dat" becomes folder / "skin" / "theme.dat".
  const std::string path = platform::BackslashesToSlashes(name, system.code_page());
  std::filesystem::path local = folder;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    local /= PathOf(path.substr(start, end - start));
    if (end == std::string::npos) return local;
    start = end + 1;
  }
}

std::optional<signed_manifest::FileDigest> DigestOfFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  platform::Sha256 sha;
  signed_manifest::FileDigest digest;
  // The file is read in 64 KiB blocks, so a large file is never held whole in memory.
  std::vector<char> block(1 << 16);
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read stops at end of file with fewer bytes; gcount still counts them, so they are
    // hashed and added to the size.
    const auto got = static_cast<std::size_t>(file.gcount());
    sha.Update(block.data(), got);
    digest.size += got;
  }
  // Reaching end of file sets only eof and fail. bad marks a real read error, and then no digest
  // is given.
  if (file.bad()) return std::nullopt;
  digest.sha256 = sha.Finish();
  return digest;
}

}  // namespace release
