/*
 * Checks four helpers of the toolkit-free UI layer: the window title taken from the program's
 * path, the text an error box shows, how RunHandler deals with a handler that throws, and the
 * range rules of TProgressBar. THeadlessApplication records what would appear on screen, so Seen()
 * lists it in order.
 */
#include "ui/Application.hpp"

#include <gtest/gtest.h>

#include "ui/Controls.hpp"
#include "ui/HeadlessApplication.hpp"

namespace {

TEST(Application, TitleFromExecutableName) {
  struct Case {
    const char* path;
    const char* title;
  };
  // The name is cut at its first dot, so a leading dot leaves nothing. A name that starts with a
  // capital keeps only that capital, also for non-ASCII letters, while an all-lowercase name stays
  // as it is.
  constexpr Case kCases[] = {
      {"/opt/q/update.exe", "update"}, {"/opt/q/UPDATE.EXE", "Update"},
      {"/opt/q/my.update.exe", "my"},  {"C:\\Q\\UpDate.exe", "Update"},
      {"/opt/q/update", "update"},     {"/opt/q/ÄBC.exe", "Äbc"},
      {"/opt/q/ÉCLAIR.exe", "Éclair"}, {"/opt/q/.hidden", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(ui::TitleFromExecutable(c.path), c.title) << c.path;
}

TEST(Application, ErrorBoxTextEndsWithAPeriodUnlessPunctuated) {
  struct Case {
    const char* message;
    const char* text;
  };
  // A period is added unless the last character is a period, '!', ')' or a blank, and an empty
  // message stays empty.
  constexpr Case kCases[] = {
      {"Stream write error", "Stream write error."},
      {"Unable to write to /q/version.ini", "Unable to write to /q/version.ini."},
      {"code 404", "code 404."},
      {"文件名不安全", "文件名不安全."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(see above)", "(see above)"},
      {"ends with blank ", "ends with blank "},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(ui::ErrorBoxText(c.message), c.text) << c.message;
}

TEST(Application, RunHandlerShowsAnEscapingErrorAndGoesOn) {
  ui::THeadlessApplication application;
  ui::RunHandler(application, [] { throw std::runtime_error("Stream write error"); });
  ui::RunHandler(application, [&] { application.ShowMessage("next"); });
  EXPECT_EQ(application.Seen(),
            (std::vector<std::string>{"error: Stream write error.", "message: next"}));
}

TEST(ApplicationControls, ProgressBarKeepsItsPositionInRange) {
  ui::TProgressBar bar;
  EXPECT_EQ(bar.Max(), 100);
  // Positions are clamped into 0 to Max, lowering Max pulls the position down with it, and a
  // refused negative Max leaves the old one in place.
  bar.SetPosition(250);
  EXPECT_EQ(bar.Position(), 100);
  bar.SetMax(40);
  EXPECT_EQ(bar.Position(), 40);
  EXPECT_THROW(bar.SetMax(-1), ui::EInvalidOperation);
  EXPECT_EQ(bar.Max(), 40);
  bar.SetPosition(-3);
  EXPECT_EQ(bar.Position(), 0);
}

}  // namespace
