/*
 * Judges each file name a release lists against the rules of the updater, of web servers and of
 * the target file system. NameProblems collects every reason a name would not work, in a fixed
 * order: the text encoding (GBK on Windows, UTF-8 on Linux), the length, enclosing quotes, single
 * characters, the path parts, and last the updater's own check. The remaining functions find the
 * folder part of a name, phrase the subfolder finding, spot likely misencoded Windows names, and
 * sort the names so the main program comes last.
 */
#include "release/ReleaseNames.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "UpdateFiles.hpp"
#include "platform/ProfileFile.hpp"

namespace release {

namespace {

std::string HexByte(unsigned char byte) {
  char text[8];
  // "0x%02X" gives a text such as "0x7F": four characters and the NUL, which fit the 8-byte
  // buffer.
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The offset of the first byte that is no valid code page 936 text, or npos.
// A lead byte 0x81..0xFE needs a trail byte 0x40..0xFE other than 0x7F; 0x80
// is the euro sign there; 0xFF is nothing.
std::size_t InvalidGbkAt(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes up to 0x80 are single characters here, 0x80 included.
    if (byte <= 0x80) continue;
    // A lead byte with no byte after it is reported at the lead's own offset.
    if (byte == 0xFF || i + 1 == text.size()) return i;
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    // Example: "\x81\x7F" fails at offset 0, because 0x7F is no trail byte.
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return i;
    // Skips the trail byte, so it is never read as a lead of its own.
    ++i;
  }
  return std::string_view::npos;
}

// The offset of the first byte that is no valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included), or npos.
std::size_t InvalidUtf8At(std::string_view text) {
  // Bytes 0xC0 and 0xC1 (which only start overlong forms) and bytes from 0xF5 up fall to the final
  // else and are refused at once.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      value = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      value = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      value = byte & 0x07;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text fails at its first byte.
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      // Each continuation byte must have the form 10xxxxxx; its low six bits are added to the
      // value.
      if ((next & 0xC0) != 0x80) return i;
      value = value << 6 | (next & 0x3F);
    }
    // Example: "\xE0\x80\x80" decodes to 0, below 0x800, so it is an overlong form. "\xED\xA0\x80"
    // decodes to 0xD800, a surrogate. Both fail at offset i.
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return i;
    i += length;
  }
  return std::string_view::npos;
}

// The parts of a name between its separators ("\" and "/", found by the
// code page's rules, as the updater finds them).
std::vector<std::string> Parts(std::string_view name, platform::CodePage code_page) {
  // "a\\b" gives "a", "", "b". A leading separator gives an empty first part, and a name with no
  // separator gives one part.
  const std::string path = platform::BackslashesToSlashes(name, code_page);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    parts.push_back(path.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// A device name of Windows, alone or before an extension ("nul.txt").
bool IsWindowsDeviceName(std::string_view part) {
  // Only the text before the first dot counts: "nul.txt" gives "NUL". "COM1" to "COM9" and "LPT1"
  // to "LPT9" match, while "COM0" and "COM10" do not.
  const std::string stem = platform::AsciiUpperCase(part.substr(0, part.find('.')));
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The problems of single characters, each reported once, in the order met.
void CharacterProblems(std::string_view name, TargetSystem system,
                       std::vector<std::string>& problems) {
  // Remembers the bytes already judged, so a name with three spaces gets one space finding.
  std::vector<unsigned char> seen;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (platform::IsLeadByte(system.code_page(), byte)) {
      ++i;  // the trail byte is part of one character, never a sign of its own
      continue;
    }
    if (std::find(seen.begin(), seen.end(), byte) != seen.end()) continue;
    seen.push_back(byte);
    std::string problem;
    switch (byte) {
      case ' ':
        problem =
            "holds a space: the updater sends the name's bytes as they are, and a server ends the "
            "requested address at the space";
        break;
      case '%':
        problem =
            "holds '%': the updater sends it as it is, and a server decodes \"%41\" and the like, "
            "so it would look for another file";
        break;
      case '#':
        problem = "holds '#': the updater may cut the address there, as a fragment";
        break;
      case '?':
        problem = "holds '?': a server takes what follows it as a query, not as part of the name";
        break;
      case ':':
        problem = "holds ':' (a drive or a stream name): the updater refuses the whole list";
        break;
      case '\r':
      case '\n':
      case '\0':
        problem =
            "holds a line break or a NUL byte, which can neither stand on one manifest line nor "
            "be sent in a request";
        break;
      default:
        // Control bytes other than CR, LF and NUL land here. The characters <>"|* count only for
        // Windows.
        if (byte < 0x20 || byte == 0x7F) {
          problem = "holds the control byte " + HexByte(byte) + ", which a request cannot carry";
        } else if (system.IsWindows() && std::string_view("<>\"|*").find(static_cast<char>(byte)) !=
                                             std::string_view::npos) {
          problem = std::string("holds '") + static_cast<char>(byte) +
                    "', which Windows does not allow in a file name";
        }
    }
    if (!problem.empty()) problems.push_back(problem);
  }
}

}  // namespace

std::vector<std::string> NameProblems(std::string_view name, TargetSystem system) {
  std::vector<std::string> problems;
  // An empty name gets just this one finding; no later check runs.
  if (name.empty()) return {"is empty"};
  if (system.IsWindows()) {
    // Only the first bad offset is reported, counted from 1: a bad first byte reads "at byte 1".
    if (const std::size_t at = InvalidGbkAt(name); at != std::string_view::npos) {
      problems.push_back("is no valid code page 936 (GBK) text at byte " + std::to_string(at + 1) +
                         " (" + HexByte(static_cast<unsigned char>(name[at])) +
                         "): the updater on Windows would read another name; for a release "
                         "to Linux machines give --system linux");
    }
  } else if (const std::size_t at = InvalidUtf8At(name); at != std::string_view::npos) {
    problems.push_back("is no valid UTF-8 text at byte " + std::to_string(at + 1) + " (" +
                       HexByte(static_cast<unsigned char>(name[at])) +
                       "): the updater on Linux reads names as UTF-8");
  }
  if (name.size() > platform::TIniFile::kMaxValueBytes) {
    problems.push_back("is longer than 2047 bytes, and the updater reads no more of a name");
  }
  // The profile rules strip one pair of enclosing quotes from a value.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front()) {
    problems.push_back(
        "is enclosed in quotation marks, which the updater takes off when it reads the list");
  }

  CharacterProblems(name, system, problems);

  const std::vector<std::string> parts = Parts(name, system.code_page());
  // An empty first part means the name began with a separator.
  if (parts.front().empty()) {
    problems.push_back(
        "starts with a folder separator (an absolute path): the updater refuses the whole list");
  }
  // Flags instead of findings, so each kind of part is reported once however often it occurs, and
  // always after the character findings.
  bool empty_part = false, dot_part = false, dot_dot_part = false, ends_with_dot = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) {
      // An empty first part is already reported as an absolute path, so only later ones count.
      // "a\" ends with an empty part and is caught here.
      empty_part = empty_part || i > 0;
    } else if (part == ".") {
      dot_part = true;
    } else if (part == "..") {
      dot_dot_part = true;
    } else if (system.IsWindows()) {
      if (part.back() == '.') ends_with_dot = true;
      if (IsWindowsDeviceName(part)) {
        problems.push_back("has the part \"" + part +
                           "\", the name of a device on Windows, which no file can have");
      }
    }
  }
  if (empty_part) {
    problems.push_back(
        "has an empty part (two folder separators in a row, or one at the end): no file has an "
        "empty name");
  }
  if (dot_dot_part) {
    problems.push_back(
        "has a \"..\" part, which would leave the update folder: the updater refuses the whole "
        "list");
  }
  if (dot_part) {
    problems.push_back(
        "has a \".\" part, which a server drops from the address while the updater keeps it");
  }
  if (ends_with_dot) {
    problems.push_back("has a part that ends with '.', which Windows drops from a file name");
  }
  // Reported even though Parts treats '/' as a separator, since the manifest form uses '\'.
  if (name.find('/') != std::string_view::npos) {
    problems.push_back("holds '/': the manifest separates folders with '\\'");
  }
  // Whatever else the updater's own rule refuses, so that nothing it refuses
  // passes here.
  if (!update_files::IsSafeListedName(name, system.code_page()) && problems.empty()) {
    // Added only when nothing else was found, so a name already refused for a stated reason gets
    // no second, vaguer line.
    problems.push_back("is refused by the updater as a name that leaves its folder");
  }
  return problems;
}

bool LooksMisencoded(std::string_view name, TargetSystem system) {
  const bool beyond_ascii = std::any_of(
      name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
  // Always false for Linux and for pure ASCII names. Example: "é" written as C3 A9 is valid UTF-8
  // with a byte above 0x7F, so a Windows release flags it.
  return system.IsWindows() && beyond_ascii && InvalidUtf8At(name) == std::string_view::npos;
}

std::string FolderPart(std::string_view name, TargetSystem system) {
  const std::string path = platform::BackslashesToSlashes(name, system.code_page());
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos) return "";
  // The offset is found in the converted copy but cut from the original name, so "a\b\c.dat" gives
  // "a\b" with its own separators.
  return std::string(name.substr(0, last));
}

std::string SubfolderFinding(std::string_view name, TargetSystem system) {
  const std::string folder = FolderPart(name, system);
  if (folder.empty()) return "";
  const std::string file(name);
  return "lies in the folder " + folder +
         ": the updater creates no folders. It saves the file as update\\" + file +
         " in the program folder, then copies it to " + file +
         "; on a machine without the folder update\\" + folder +
         " (every first installation, and every machine after a successful update, which "
         "removes the update folder) the download stops with an error box (\"Cannot create "
         "file ...\") and nothing is installed, and without a folder " +
         folder + " the copy fails";
}

bool IsMainProgram(std::string_view name) {
  // Only ASCII letters are folded, so the comparison ignores case only for them.
  return platform::AsciiUpperCase(name) == platform::AsciiUpperCase(update_files::kMainProgram);
}

std::vector<std::string> ListingOrder(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const bool a_main = IsMainProgram(a), b_main = IsMainProgram(b);
    // The main program sorts after every other name. Example: {"b.dll", main program, "a.dat"}
    // gives "a.dat", "b.dll", main program.
    if (a_main != b_main) return b_main;
    // All other names are sorted by byte order.
    return a < b;
  });
  return names;
}

}  // namespace release
