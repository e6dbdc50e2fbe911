// Pictures of a form's images: decoded beside the start and settled before
// the window first appears, or, when hidden, decoded when first needed; a
// broken one is reported once and stays empty.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "forms_fixture.h"

namespace ksv {
namespace {

using namespace ksv::test;

// A description with a good and a broken picture, the broken one visible
// or hidden; the error dialog answers OK or Cancel (the test's parameter).
class FormPictures : public ToolkitTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    std::ifstream png(KSV_TESTDATA_DIR "/win/alpha.png", std::ios::binary);
    Resources["GOOD"].assign(std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>());
    ASSERT_FALSE(Resources["GOOD"].empty());
    Resources["BAD"] = std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture";
    P->ErrorDialogAnswers = {Ok()};
  }
  static bool Ok() { return GetParam(); }
};

// Pictures in a description are decoded beside the start; the form's first
// show waits for them, before its window is made. One that cannot be decoded
// is reported then and stays empty: OK shows the form without it, Cancel
// unwinds before any window appears.
TEST_P(FormPictures, SettleBeforeTheWindowFirstAppears) {
  Resources["TTESTFORM"] = R"({"Name": "F", "Class": "TTestForm",
    "Properties": {"Width": 40, "Height": 20, "Color": 0, "OnShow": "FormShow"},
    "Components": [
      {"Name": "Good", "Class": "TImage", "Properties": {"Width": 3, "Height": 1, "Picture": "GOOD"}},
      {"Name": "Bad", "Class": "TImage", "Properties": {"Left": 10, "Width": 5, "Height": 5, "Picture": "BAD"}}]})";
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());  // the broken picture is no error yet
  EXPECT_EQ(P->Dialogs().size(), 0u);
  if (!Ok()) {
    EXPECT_THROW(form->Show(), EProgramKilled);
    // The window may have been made, but it never showed.
    for (const headless::WindowRecord& w : P->Windows()) {
      for (const headless::WindowEvent& e : w.Events) EXPECT_NE(e.Kind, headless::WindowEvent::TKind::Show);
    }
    return;
  }
  form->Show();
  ASSERT_EQ(P->Dialogs().size(), 1u);
  EXPECT_EQ(P->Dialogs().back().Text, TApplication::ErrorDialogText("Invalid PNG picture"));
  EXPECT_FALSE(P->Dialogs().back().HadOwner);  // no window on the screen yet
  ASSERT_EQ(P->Windows().size(), 1u);
  EXPECT_TRUE(P->Windows().back().Shown);
  auto* bad = dynamic_cast<TImage*>(form->FindComponent("Bad"));
  EXPECT_TRUE(bad->Picture().Empty());
  // The good picture is on the surface: half-transparent red over black.
  const TSurface& surface = form->Surface();
  EXPECT_EQ(surface.At(0, 0), 0xFF800000u);
  EXPECT_EQ(surface.At(1, 0), 0xFF0000FFu);
}

// A hidden image's picture is decoded only when first asked for: a broken
// one is no error at the first show, but is reported when the image is
// shown and painted; the rest of the form still paints, and the picture
// stays empty. Cancel unwinds from that paint.
TEST_P(FormPictures, AHiddenOneIsDecodedWhenFirstNeeded) {
  Resources["TTESTFORM"] = R"({"Name": "F", "Class": "TTestForm",
    "Properties": {"Width": 40, "Height": 20, "Color": 0, "OnShow": "FormShow"},
    "Components": [
      {"Name": "Bad", "Class": "TImage", "Properties": {"Left": 10, "Width": 5, "Height": 5, "Visible": false,
                                                        "Picture": "BAD"}},
      {"Name": "Good", "Class": "TImage", "Properties": {"Width": 3, "Height": 1, "Visible": false,
                                                         "Picture": "GOOD"}}]})";
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  form->Show();
  EXPECT_EQ(P->Dialogs().size(), 0u);
  auto* good = dynamic_cast<TImage*>(form->FindComponent("Good"));
  auto* bad = dynamic_cast<TImage*>(form->FindComponent("Bad"));
  EXPECT_EQ(good->Picture().Width(), 3);  // decoded now, when asked
  good->SetVisible(true);
  bad->SetVisible(true);
  if (!Ok()) {
    EXPECT_THROW(form->Surface(), EProgramKilled);
    return;
  }
  const TSurface& surface = form->Surface();
  ASSERT_EQ(P->Dialogs().size(), 1u);
  EXPECT_EQ(P->Dialogs().back().Text, TApplication::ErrorDialogText("Invalid PNG picture"));
  EXPECT_TRUE(bad->Picture().Empty());
  // The good picture, painted after the bad one failed.
  EXPECT_EQ(surface.At(0, 0), 0xFF800000u);
  EXPECT_EQ(surface.At(1, 0), 0xFF0000FFu);
  form->Invalidate();
  form->Surface();  // reported once only
  EXPECT_EQ(P->Dialogs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, FormPictures, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "OK" : "Cancel"; });

// A hidden image shown before the form's first show has its picture decoded
// with the others: a broken one is reported then, and the window still
// appears.
TEST_F(ToolkitTest, AHiddenPictureShownBeforeTheFirstShowSettlesWithTheOthers) {
  Resources["BAD"] = std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture";
  Resources["TTESTFORM"] = R"({"Name": "F", "Class": "TTestForm",
    "Properties": {"Width": 40, "Height": 20, "Color": 0, "OnShow": "FormShow"},
    "Components": [
      {"Name": "Bad", "Class": "TImage", "Properties": {"Width": 5, "Height": 5, "Visible": false, "Picture": "BAD"}}]})";
  P->ErrorDialogAnswers = {true};
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  auto* bad = dynamic_cast<TImage*>(form->FindComponent("Bad"));
  bad->SetVisible(true);
  const std::size_t windowsBefore = P->Windows().size();
  form->Show();
  ASSERT_EQ(P->Dialogs().size(), 1u);
  EXPECT_EQ(P->Dialogs().back().Text, TApplication::ErrorDialogText("Invalid PNG picture"));
  EXPECT_FALSE(P->Dialogs().back().HadOwner);  // before the window
  ASSERT_EQ(P->Windows().size(), windowsBefore + 1);
  EXPECT_TRUE(P->Windows().back().Shown);
  EXPECT_TRUE(bad->Picture().Empty());
  Application().AbandonForms();
}

// A picture decoded beside the caller answers every question only once it
// is decoded, and raises its failure once.
TEST(PictureData, BeginLoadRaisesOnceAndStaysEmpty) {
  headless::ScopedHeadlessPlatform platform;
  TPictureData picture;
  const std::string junk = "GIF89a";
  picture.BeginLoad(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
  EXPECT_THROW(picture.Settle(), Exception);
  EXPECT_NO_THROW(picture.Settle());
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(picture.Width(), 0);

  std::ifstream png(KSV_TESTDATA_DIR "/win/alpha.png", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  picture.BeginLoad(bytes);
  EXPECT_EQ(picture.Width(), 3);  // waits for the decoding
  ASSERT_NE(picture.Bitmap(), nullptr);
  EXPECT_EQ(picture.Bitmap()->Height(), 1);
}

}  // namespace
}  // namespace ksv
