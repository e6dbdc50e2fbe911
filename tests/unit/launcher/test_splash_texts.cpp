// The product texts on the splash, from package.json in the launcher's
// folder, and the error dialog when reading it fails.
#include "launcher_fixture.h"

namespace ksv::launcher {
namespace {

// PackageJson is written to disk byte for byte, in whatever encoding the row chooses, while
// Version and Licence are the expected captions in UTF-8. Visibility is a separate expectation for
// each label, since one can be hidden while the other shows.
struct CaptionRow {
  const char* Name;
  const char* PackageJson;  // nullptr: no package.json
  std::string Version;
  bool VersionVisible;
  std::string Licence;
  bool LicenceVisible;
};

class Captions : public LauncherTest, public ::testing::WithParamInterface<CaptionRow> {};

// The labels are checked from a callback that runs inside Run(), while the splash is up. If the
// callback never fired, none of its expectations would be evaluated, so probed is checked
// afterwards.
TEST_P(Captions, FillTheLabels) {
  const CaptionRow& row = GetParam();
  // A null pointer writes no file. An empty string would be a different case, an existing file
  // without content, which ends in the error dialog (the Empty row of ErrorDialog).
  if (row.PackageJson != nullptr) WriteFile("package.json", row.PackageJson);
  bool probed = false;
  At(1, [&](TSplashForm& F) {
    probed = true;
    EXPECT_EQ(F.VersionLabel->Caption(), row.Version);
    EXPECT_EQ(F.VersionLabel->Visible(), row.VersionVisible);
    EXPECT_EQ(F.LicenceLabel->Caption(), row.Licence);
    EXPECT_EQ(F.LicenceLabel->Visible(), row.LicenceVisible);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(probed);
  // No product is written in this test, so each run ends with the missing-file message.
  EXPECT_EQ(OnlyMessage(), MissingFileMessage);  // no error dialog before it
}

// The version label gets one CRLF-ended line per member present, the version with a "v" in front:
// "1.2.3" and "Pro" give "v1.2.3\r\nPro\r\n", and neither gives an empty, hidden label. For the
// licence, absent and empty differ: absent shows the default text, empty hides the label. In the
// ANSI row the byte FC is not valid UTF-8 and is expected as C3 BC.
INSTANTIATE_TEST_SUITE_P(
    Rows, Captions,
    ::testing::Values(
        CaptionRow{"Absent", nullptr, "", false, DefaultLicenceText, true},
        CaptionRow{"VersionAndEdition", R"({"version":"1.2.3","edition":"Pro"})", "v1.2.3\r\nPro\r\n", true,
                   DefaultLicenceText, true},
        CaptionRow{"VersionOnly", R"({"version":"1.2.3"})", "v1.2.3\r\n", true, DefaultLicenceText, true},
        CaptionRow{"EditionOnly", R"({"edition":"Home"})", "Home\r\n", true, DefaultLicenceText, true},
        CaptionRow{"EmptyLicenceHidesTheLabel", R"({"licence":""})", "", false, "", false},
        // Saved in the ANSI code page (Windows-1252 here): shown as meant.
        CaptionRow{"AnsiCodePageText", "{\"licence\":\"Lizenz f\xFCr J\xFCrgen\",\"edition\":\"D\xE9j\xE0 vu\"}",
                   "D\xC3\xA9j\xC3\xA0 vu\r\n", true, "Lizenz f\xC3\xBCr J\xC3\xBCrgen", true},
        CaptionRow{"LicenceGiven", R"({"licence":"Licensed to Ada"})", "", false, "Licensed to Ada", true},
        CaptionRow{"LicenceAsObjectIsAbsent", R"({"licence":{"to":"Ada"}})", "", false, DefaultLicenceText, true},
        CaptionRow{"CapitalVersionIsNotVersion", R"({"Version":"9"})", "", false, DefaultLicenceText, true},
        CaptionRow{"VersionAsNumber", R"({"version":2})", "v2\r\n", true, DefaultLicenceText, true},
        CaptionRow{"VersionAsTrue", R"({"version":true})", "vTrue\r\n", true, DefaultLicenceText, true},
        CaptionRow{"NestedMembersDoNotCount", R"({"info":{"version":"3"},"x":[1,2]})", "", false,
                   DefaultLicenceText, true},
        // UTF-8 text stays UTF-8: no 8-bit code page turns it into '?'.
        CaptionRow{"Utf8TextIsKept",
                   "{\"edition\":\"\xD0\x9F\xD1\x80\xD0\xBE \xE5\xB0\x88\xE6\xA5\xAD\","
                   "\"licence\":\"Lizenz f\xC3\xBCr J\\u00fcrgen\"}",
                   "\xD0\x9F\xD1\x80\xD0\xBE \xE5\xB0\x88\xE6\xA5\xAD\r\n", true,
                   "Lizenz f\xC3\xBCr J\xC3\xBCrgen", true}),
    [](const ::testing::TestParamInfo<CaptionRow>& Info) { return std::string(Info.param.Name); });

// Unlike an empty file, a folder of that name must not raise the error dialog: the default
// captions appear and the only message is the one about the missing product.
TEST_F(LauncherTest, FolderNamedPackageJsonCountsAsAbsent) {
  std::filesystem::create_directories(Folder_ / "package.json");
  At(1, [&](TSplashForm& F) {
    EXPECT_FALSE(F.VersionLabel->Visible());
    EXPECT_EQ(F.LicenceLabel->Caption(), DefaultLicenceText);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), MissingFileMessage);
}

// package.json is read beside the launcher: its folder keeps the final
// separator ("C:\\" stays the root), and a bare file name means the current
// folder. Relative paths land in the test's folder.
TEST_F(LauncherTest, PackageIsReadBesideTheLauncherWhateverItsPath) {
  // The current folder belongs to the whole process, so the destructor puts it back however the
  // test is left. Saved is filled on construction, which is why the object has to be declared
  // before the folder is changed.
  struct CurrentFolder {
    std::filesystem::path Saved = std::filesystem::current_path();
    ~CurrentFolder() { std::filesystem::current_path(Saved); }
  } restore;
  std::filesystem::current_path(Folder_);
  const struct {
    const char* Module;
    const char* Package;
  } rows[] = {{"C:\\launcher.exe", "C:\\package.json"}, {"launcher.exe", "package.json"}};
  // Both rounds share one P, so whatever a round sets or writes has to be replaced or removed
  // before the next.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Module);
    P->ModuleFileNameValue = row.Module;
    const std::filesystem::path package = std::filesystem::path(row.Package);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Run() reads it.
    std::ofstream(package, std::ios::binary) << R"({"version": "9"})";
    // The probe time is counted from the current clock because the second round starts after a run
    // has already used up time.
    At(P->NowMs() + 1, [&](TSplashForm& F) { EXPECT_EQ(F.VersionLabel->Caption(), "v9\r\n"); });
    EXPECT_EQ(Run(), 0);
    // Both files hold the same version, so one left behind could let the next round pass by
    // reading the wrong file.
    std::filesystem::remove(package);
  }
}

// A package.json that cannot be read: the error dialog, before the splash.
struct ErrorRow {
  const char* Name;
  const char* PackageJson;
  std::string Message;  // as the dialog shows it, with its full stop
};

class ErrorDialog : public LauncherTest, public ::testing::WithParamInterface<ErrorRow> {};

// Fills in the path at run time, since the rows are built before the test's folder is known. Only
// the first %PATH% (6 characters) is replaced; a message without it, such as the one for
// NullEdition, just gets the fixed closing lines.
std::string DialogText(std::string Message, const std::string& Path) {
  if (auto at = Message.find("%PATH%"); at != std::string::npos) Message.replace(at, 6, Path);
  return Message + "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Cancel to kill the program.";
}

// After OK the labels are expected to keep the captions from the form description, both visible,
// and not the defaults that an absent package.json gives.
TEST_P(ErrorDialog, OkGoesOnWithTheDescribedCaptionsAndStartsTheProduct) {
  WriteFile("package.json", GetParam().PackageJson);
  WriteProduct();
  P->ChildScripts.push_back(Child(300, {kWindow}));
  // True answers OK and false answers Cancel; the answer must be queued before Run() reaches the
  // dialog.
  P->ErrorDialogAnswers.push_back(true);
  bool probed = false;
  At(1, [&](TSplashForm& F) {
    probed = true;
    EXPECT_EQ(F.VersionLabel->Caption(), "VersionLabel");
    EXPECT_TRUE(F.VersionLabel->Visible());
    EXPECT_EQ(F.LicenceLabel->Caption(), "LicenceLabel");
    EXPECT_TRUE(F.LicenceLabel->Visible());
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(probed);
  ASSERT_FALSE(P->Dialogs().empty());
  const headless::DialogRecord& dialog = P->Dialogs()[0];
  EXPECT_EQ(dialog.Kind, headless::DialogRecord::TKind::Error);
  EXPECT_EQ(dialog.Caption, "Kestrova");
  EXPECT_EQ(dialog.Text, DialogText(GetParam().Message, Utf8(Folder_ / "package.json")));
  EXPECT_EQ(dialog.TimeMs, 0);
  // Before the splash was displayed.
  EXPECT_LT(dialog.Seq, Splash().Events.front().Seq);
  EXPECT_EQ(P->Children().size(), 1u);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(MarkerPresent());
}

TEST_P(ErrorDialog, CancelEndsAtOnceAndReleasesTheMarker) {
  WriteFile("package.json", GetParam().PackageJson);
  WriteProduct();
  P->ErrorDialogAnswers.push_back(false);
  bool markerWhileAsking = false;
  // The marker is sampled while the dialog is open. Checking only after Run() could not tell a
  // marker that was released from one that was never set.
  P->OnDialog = [&](headless::DialogRecord&) { markerWhileAsking = MarkerPresent(); };
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(markerWhileAsking);
  EXPECT_EQ(P->Dialogs().size(), 1u);
  EXPECT_TRUE(P->Windows().empty());  // nothing was displayed
  EXPECT_TRUE(P->Children().empty());
  EXPECT_FALSE(MarkerPresent());
  EXPECT_EQ(P->ActiveTimerCount(), 0);
  // The clock has not moved, so Cancel ends the run without waiting for anything.
  EXPECT_EQ(P->NowMs(), 0);
}

TEST_F(LauncherTest, SyntaxErrorIsShownWithItsPlace) {
  WriteFile("package.json", "{\"version\": }");
  P->ErrorDialogAnswers.push_back(false);
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(P->Dialogs().size(), 1u);
  // rfind with position 0 can match only at the very start, so this is a prefix test; the column
  // number after "Pos " is left open.
  EXPECT_EQ(P->Dialogs()[0].Text.rfind("Error at line 1, Pos ", 0), 0u) << P->Dialogs()[0].Text;
}

// The first two rows are valid JSON with a member that cannot become text; the last two are
// refused as a whole file, and their message names the path. Numbers and true do convert, as the
// Captions rows show.
INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorDialog,
    ::testing::Values(ErrorRow{"NullEdition", R"({"edition":null})", "Cannot convert data from Null value."},
                      ErrorRow{"ArrayVersion", R"({"version":[1]})", "Cannot convert data from array value."},
                      ErrorRow{"Empty", "", "\"%PATH%\" is not a valid JSON configuration file."},
                      ErrorRow{"TopLevelArray", R"(["1.0","Pro","x"])",
                               "\"%PATH%\" is not a valid JSON configuration file."}),
    [](const ::testing::TestParamInfo<ErrorRow>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace ksv::launcher

namespace ksv::launcher {
namespace {

// The animation the program carries: 7 frames of 550 x 550, 50 ms each.
TEST(SplashGif, CarriedAnimationDecodesAsDescribed) {
  TMemoryStream stream;
  stream.WriteBuffer(SplashGifData().data(), SplashGifData().size());
  // Writing leaves the position behind the last byte, so it is set back for the decoder to read
  // from the start.
  stream.SetPosition(0);
  TAnimatedGif gif;
  gif.LoadFromStream(stream);
  EXPECT_EQ(gif.Width(), 550);
  EXPECT_EQ(gif.Height(), 550);
  ASSERT_EQ(gif.FrameCount(), 7);
  for (const TGifSubImage& frame : gif.Frames()) {
    EXPECT_EQ(frame.DelayMs, 50);
    // Disposal 2 means restore to background in the GIF format. With each frame at offset 0,0 and
    // of full size, no frame relies on pixels left by the one before.
    EXPECT_EQ(frame.Disposal, 2);
    EXPECT_EQ(frame.Offset, (TPoint{0, 0}));
    ASSERT_NE(frame.FrameBitmap, nullptr);
    EXPECT_EQ(frame.FrameBitmap->Width(), 550);
    EXPECT_EQ(frame.FrameBitmap->Height(), 550);
  }
}

}  // namespace
}  // namespace ksv::launcher
