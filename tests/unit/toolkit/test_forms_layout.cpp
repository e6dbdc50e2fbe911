// Controls on a form: anchors as the form's size changes, label captions and
// hidden labels, how an image fits its picture, and the animation clock.
#include <gtest/gtest.h>

#include <functional>

#include "forms_fixture.h"

namespace ksv {
namespace {

using namespace ksv::test;

// Anchors when the form's size changes: right-only keeps the right gap,
// left-only the left edge, and no vertical anchor keeps the centre at its
// share of the height, rounded half away from zero.
TEST_F(ToolkitTest, AnchorsFollowTheFormSize) {
  Resources["TTESTFORM"] = kForm;
  TBoundForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  auto* other = dynamic_cast<TLabel*>(form->FindComponent("Caption2"));
  ASSERT_NE(other, nullptr);
  const TSize text = form->Label->TextSize();
  EXPECT_EQ(form->Label->Width(), text.cx);
  EXPECT_EQ(form->Label->Left(), 1254 - text.cx);  // sized to its text, right edge kept
  struct Row {
    std::int32_t W, H;
  };
  for (const Row& r : {Row{576, 360}, Row{864, 540}, Row{617, 386}, Row{1680, 1050}, Row{100, 4}}) {
    form->SetWidth(r.W);
    form->SetHeight(r.H);
    form->Update();
    EXPECT_EQ(form->Label->Left() + form->Label->Width(), r.W - 26) << r.W;
    EXPECT_EQ(other->Left(), 8);
    // Centres 170 and 707 of 800: H * 170 / 800 and H * 707 / 800, halves up.
    const std::int32_t c1 = (r.H * 170 * 2 + 800) / 1600, c2 = (r.H * 707 * 2 + 800) / 1600;
    EXPECT_EQ(form->Label->Top(), c1 - form->Label->Height() / 2) << r.H;
    EXPECT_EQ(other->Top(), c2 - other->Height() / 2) << r.H;
  }
}

// A label read from a description measures its text once, in its final
// caption and font, however many of them it is given. Where a property of
// its place comes after the caption (its anchors, here), the label is sized
// to the text it has by then, as it would be had it measured at each step:
// sized to "abcd" in the default font, then anchored right, it keeps that
// right gap; the bold font that follows widens it leftwards.
TEST_F(ToolkitTest, ALabelFromTheDescriptionMeasuresItsFinalTextOnce) {
  class TCountingPlatform final : public HeadlessPlatform {
   public:
    TSize MeasureText(const platform::FontSpec& Font, const std::string& Line) override {
      ++Measures;
      return HeadlessPlatform::MeasureText(Font, Line);
    }
    int Measures = 0;
  } counting;
  struct TUse {
    explicit TUse(platform::Platform* P) : Previous(&platform::Current()) { platform::SetCurrent(P); }
    ~TUse() {
      Application().AbandonForms();
      platform::SetCurrent(Previous);
    }
    platform::Platform* Previous;
  } use(&counting);
  Resources["TTESTFORM"] = R"({"Name": "F", "Class": "TTestForm", "Properties": {"Width": 100, "Height": 40},
    "Components": [
      {"Name": "Plain", "Class": "TLabel", "Properties": {"Left": 10, "Width": 50, "Caption": "ab",
                                                          "Font": {"Name": "Arial", "Height": -12}}},
      {"Name": "Anchored", "Class": "TLabel", "Properties": {"Left": 10, "Top": 20, "Width": 50, "Caption": "abcd",
                                                             "Anchors": ["akRight"],
                                                             "Font": {"Name": "Arial", "Height": -12, "Style": ["fsBold"]}}}]})";
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  auto* plain = dynamic_cast<TLabel*>(form->FindComponent("Plain"));
  auto* anchored = dynamic_cast<TLabel*>(form->FindComponent("Anchored"));
  ASSERT_NE(anchored, nullptr);
  // The plain label once; the anchored one before its anchors and at the end.
  EXPECT_EQ(counting.Measures, 3);
  EXPECT_EQ(plain->Width(), plain->TextSize().cx);
  const std::int32_t plainWidth = 4 * HeadlessPlatform::GlyphAdvance(platform::FontSpec{});
  const std::int32_t rightGap = 100 - (10 + plainWidth);
  EXPECT_EQ(anchored->Width(), anchored->TextSize().cx);
  EXPECT_EQ(anchored->Left() + anchored->Width(), 100 - rightGap);
  form->SetWidth(180);
  form->Update();
  EXPECT_EQ(anchored->Left() + anchored->Width(), 180 - rightGap);
}

// poScreenCenter centres the form for the size it has when first shown,
// as OnShow finds it; a form that places itself in OnShow has the screen's
// size asked for nothing.
TEST_F(ToolkitTest, AFormCentredOnTheScreenIsPlacedAsOnShowLeavesIt) {
  class TScreenPlatform final : public HeadlessPlatform {
   public:
    std::int32_t ScreenWidth() override {
      ++Questions;
      return HeadlessPlatform::ScreenWidth();
    }
    std::int32_t ScreenHeight() override {
      ++Questions;
      return HeadlessPlatform::ScreenHeight();
    }
    int Questions = 0;
  };
  struct Case {
    const char* Name;
    std::function<void(TForm&)> OnShow;
    TRect Window;   // the window's place and size when made
    bool Asked;     // the screen's size was asked
  } cases[] = {
      {"left alone", [](TForm&) {}, {320, 140, 1600, 940}, true},
      {"placed by OnShow", [](TForm& F) { F.SetBounds({10, 20, 110, 70}); }, {10, 20, 110, 70}, false},
      {"read in OnShow", [](TForm& F) { F.SetBounds({F.Left() + 1, F.Top(), F.Left() + 11, F.Top() + 10}); },
       {321, 140, 331, 150}, true},
      {"resized in OnShow", [](TForm& F) { F.SetWidth(100); }, {320, 140, 420, 940}, true},
      {"moved across", [](TForm& F) { F.SetLeft(5); }, {5, 140, 1285, 940}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScreenPlatform screen;
    platform::Platform* previous = &platform::Current();
    platform::SetCurrent(&screen);
    Resources["TTESTFORM"] = kForm;
    TTestForm* form = nullptr;
    Application().CreateForm(form, Lookup());
    form->Position = TPosition::poScreenCenter;
    form->OnShow = [&c](TComponent* Sender) { c.OnShow(*static_cast<TForm*>(Sender)); };
    form->Show();
    ASSERT_EQ(screen.Windows().size(), 1u);
    EXPECT_EQ(screen.Windows()[0].Params.Bounds, c.Window);
    EXPECT_EQ(screen.Questions > 0, c.Asked);
    Application().AbandonForms();
    platform::SetCurrent(previous);
  }
}

TEST_F(ToolkitTest, LabelCaptionLinesAndHiddenLabels) {
  EXPECT_EQ(TLabel::SplitLines("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(TLabel::SplitLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(TLabel::SplitLines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(TLabel::SplitLines("one"), (std::vector<std::string>{"one"}));

  Resources["TTESTFORM"] = kForm;
  TBoundForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  form->Label->SetCaption("ab\r\nabcd\r\n");
  platform::FontSpec font = form->Label->Font();
  const std::int32_t adv = HeadlessPlatform::GlyphAdvance(font), line = HeadlessPlatform::LineHeight(font);
  EXPECT_EQ(form->Label->Width(), 4 * adv);
  EXPECT_EQ(form->Label->Height(), 2 * line);
  form->Update();
  const TRect r = form->Label->BoundsRect();
  const std::uint32_t ink = 0xFF000000u;  // the default font colour, black
  const TSurface& s = form->Surface();
  // Right-justified: the short first line starts two glyphs in.
  EXPECT_NE(s.At(r.Left, r.Top + 1), ink);
  EXPECT_EQ(s.At(r.Left + 2 * adv, r.Top + 1), ink);
  EXPECT_EQ(s.At(r.Left, r.Top + line + 1), ink);
  form->Label->SetVisible(false);
  const TSurface& hidden = form->Surface();
  EXPECT_NE(hidden.At(r.Left + 2 * adv, r.Top + 1), ink);
}

// Animations on forms follow the platform's monotonic clock, which is the
// test's virtual time here.
TEST(AnimationClock, FollowsThePlatformsMonotonicClock) {
  headless::ScopedHeadlessPlatform p;
  const TGifClock clock = AnimationClock();
  const TDateTime t0 = clock();
  p->Sleep(1250);
  EXPECT_DOUBLE_EQ((clock() - t0) * kMsPerDay, 1250.0);
}

TEST(ImageFit, IntegerFitAndCentre) {
  struct Row {
    std::int32_t Cw, Ch;
    TRect Expected;
  };
  // A 1680 x 1050 picture.
  const Row rows[] = {
      {576, 360, {0, 0, 576, 360}},
      {617, 386, {0, 0, 617, 385}},    // one row short: E = 1050 * 617 div 1680 = 385
      {1000, 500, {100, 0, 900, 500}},  // too wide: height-bound, centred
      {400, 800, {0, 275, 400, 525}},   // too tall: width-bound, centred
      {1680, 1050, {0, 0, 1680, 1050}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TImage::FitRect(1680, 1050, row.Cw, row.Ch, true, true, true), row.Expected) << row.Cw << "x" << row.Ch;
  }
  // Without Proportional the picture fills the control; without Stretch it
  // keeps its size, centred or at the corner.
  EXPECT_EQ(TImage::FitRect(1680, 1050, 500, 500, true, false, true), (TRect{0, 0, 500, 500}));
  EXPECT_EQ(TImage::FitRect(10, 20, 100, 100, false, true, true), (TRect{45, 40, 55, 60}));
  EXPECT_EQ(TImage::FitRect(10, 20, 100, 100, false, true, false), (TRect{0, 0, 10, 20}));
}

}  // namespace
}  // namespace ksv
