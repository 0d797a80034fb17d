#include "release/UpdaterRun.hpp"

#include <chrono>
#include <filesystem>

#include "MainFrm.hpp"
#include "RecordedEffects.hpp"
#include "Texts.hpp"
#include "UpdateFiles.hpp"
#include "platform/ProfileFile.hpp"
#include "platform/ProgramFolder.hpp"
#include "release/PathText.hpp"
#include "release/ScratchFolder.hpp"
#include "ui/HeadlessApplication.hpp"

namespace release {

namespace {

constexpr char kErrorPrefix[] = "error: ";

// The machine the user of `installed` has: the version file its installer
// wrote, and the folders the publisher says every machine has.
void PrepareProgramFolder(const std::string& program, const std::string& installed,
                          const std::vector<std::string>& folders) {
  if (!installed.empty()) {
    platform::TIniFile(platform::FullPath(program, update_files::kVersionFile))
        .WriteString("update", "Version", installed);
  }
  for (const std::string& folder : folders) {
    for (const std::string& name : {folder, update_files::kUpdateFolderPrefix + folder}) {
      std::error_code ignored;
      std::filesystem::create_directories(PathOf(platform::FullPath(program, name)), ignored);
    }
  }
}

std::string WithoutScratchFolder(std::string text, const std::string& program) {
  const std::string shown = std::string("<program folder>") + platform::FolderSeparator();
  for (std::size_t at = text.find(program); at != std::string::npos;
       at = text.find(program, at + shown.size())) {
    text.replace(at, program.size(), shown);
  }
  return text;
}

}  // namespace

UpdaterRun RunUpdater(const std::string& base_url, const std::string& installed,
                      const std::vector<platform::PublicKey>& public_keys,
                      const std::string& product,
                      const std::vector<std::string>& folders) {
  const ScratchFolder scratch;
  const std::string& program = scratch.Path();
  PrepareProgramFolder(program, installed, folders);

  ui::THeadlessApplication application;
  TRecordedEffects effects(program);
  TMainForm form(application, effects, program, base_url, public_keys, product);

  // A label is seen as it stands when a box opens over it; the captions
  // before it flash by.
  UpdaterRun run;
  std::string label;
  const auto show_label = [&] {
    if (!label.empty()) run.user_sees.emplace_back("label", label);
    label.clear();
  };
  // A signing updater's pauses before it tries a download again tell the
  // publisher nothing; their countdown on the label, and the caption put
  // back after it, count no file.
  form.RetryPause = std::chrono::milliseconds(10);
  std::string counted;
  form.Label1.OnChange = [&] {
    label = form.Label1.Caption();
    if (label.starts_with(texts::kLabelTotal) && label != counted) {
      counted = label;
      ++run.fetched;
    }
  };
  application.OnMessage = [&](const std::string& text) {
    show_label();
    run.user_sees.emplace_back("message", text);
  };
  effects.OnEffect = [&](const std::string& effect) { run.user_sees.emplace_back("does", effect); };

  ui::RunHandler(application, form.Button1.OnClick);

  show_label();
  const std::vector<std::string>& seen = application.Seen();
  if (!seen.empty() && seen.back().starts_with(kErrorPrefix)) {
    run.user_sees.emplace_back(
        "error box",
        WithoutScratchFolder(seen.back().substr(std::size(kErrorPrefix) - 1), program));
  }
  run.updated = application.QuitRequested();
  if (run.updated) {
    const std::string recorded =
        platform::TIniFile(platform::FullPath(program, update_files::kVersionFile))
            .ReadString("update", "version", "");
    run.user_sees.emplace_back("then", "version.ini records " + recorded + "; the updater quits");
  }
  return run;
}

}  // namespace release
