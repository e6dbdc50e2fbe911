// A form's first surface is painted beside the window's making: the
// controls that can paint on any thread paint there, in order, up to the
// first that cannot; the GUI thread paints that one and those above it. The
// result is what a paint on the GUI thread gives, also when something
// changed before the first show or a control failed in that paint. Run with
// real threads, the headless backend's, none, and threads that work only
// when joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "forms_fixture.h"
#include "job_platform.h"

namespace ksv {
namespace {

using namespace ksv::test;

// A rectangle of one colour. It paints on the GUI thread only, unless made
// to paint ahead; it notes the thread of every paint.
class TStamp : public TControl {
 public:
  TStamp(TRect Bounds, std::uint32_t Colour, bool Ahead) : FColour(Colour), FAhead(Ahead) {
    SetLeft(Bounds.Left);
    SetTop(Bounds.Top);
    SetWidth(Bounds.Width());
    SetHeight(Bounds.Height());
  }
  const char* ClassName() const override { return "TStamp"; }
  void SetColour(std::uint32_t Colour) {
    FColour = Colour;
    Invalidate();
  }
  void PaintTo(TSurface& Surface) override {
    Threads.push_back(std::this_thread::get_id());
    for (std::int32_t y = Top(); y < Top() + Height(); ++y)
      for (std::int32_t x = Left(); x < Left() + Width(); ++x) Surface.Row(y)[x] = FColour;
  }
  bool PaintAhead(TSurface& Surface) override {
    if (!FAhead) return false;
    if (FailAhead) {
      // Half done when it fails: the surface it leaves is not to be used.
      std::fill(Surface.Pixels.begin(), Surface.Pixels.end(), 0xFF123456u);
      throw std::runtime_error("failed beside the GUI thread");
    }
    PaintTo(Surface);
    return true;
  }
  bool FailAhead = false;
  std::vector<std::thread::id> Threads;

 private:
  std::uint32_t FColour;
  bool FAhead;
};

class FirstSurface : public ::testing::TestWithParam<Threads> {
 protected:
  void SetUp() override {
    P.Mode = GetParam();
    platform::SetCurrent(&P);
    RequireDerivedFormResource = true;
    Application().Title = "Test";
    Application().Initialize();
    std::ifstream png(KSV_TESTDATA_DIR "/win/alpha.png", std::ios::binary);  // 3 x 1
    Good.assign(std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>());
    ASSERT_FALSE(Good.empty());
  }
  void TearDown() override {
    Application().AbandonForms();
    RequireDerivedFormResource = false;
    platform::SetCurrent(nullptr);
  }

  // A 40 x 20 form: the picture at the top left, a label, then three stamps
  // that overlap in turn: one that paints ahead, one that cannot, and one
  // that could but comes after it.
  TTestForm* MakeForm() {
    Description = R"({"Name": "F", "Class": "TTestForm",
      "Properties": {"Width": 40, "Height": 20, "Color": 0},
      "Components": [
        {"Name": "Picture", "Class": "TImage", "Properties": {"Width": 3, "Height": 1, "Picture": "GOOD"}},
        {"Name": "Text", "Class": "TLabel", "Properties": {"Left": 4, "Top": 12, "Caption": "ab", "AutoSize": true}}]})";
    TTestForm* form = nullptr;
    Application().CreateForm(form, [this](const std::string& Name) -> std::optional<std::span<const std::uint8_t>> {
      const std::string& bytes = Name == "GOOD" ? Good : Description;
      if (Name != "GOOD" && Name != "TTESTFORM") return std::nullopt;
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    });
    auto first = std::make_unique<TStamp>(TRect{10, 0, 20, 10}, 0xFFFF0000u, true);
    auto second = std::make_unique<TStamp>(TRect{15, 5, 25, 15}, 0xFF00FF00u, false);
    auto third = std::make_unique<TStamp>(TRect{20, 8, 30, 18}, 0xFF0000FFu, true);
    Ahead = first.get();
    OnGui = second.get();
    After = third.get();
    form->AddComponent(std::move(first));
    form->AddComponent(std::move(second));
    form->AddComponent(std::move(third));
    return form;
  }

  // The surface a paint on the GUI thread gives now.
  static std::vector<std::uint32_t> Repainted(TTestForm* Form) {
    Form->Invalidate();
    return Form->Surface().Pixels;
  }

  JobPlatform P;
  std::string Good, Description;
  TStamp* Ahead = nullptr;
  TStamp* OnGui = nullptr;
  TStamp* After = nullptr;
};

TEST_P(FirstSurface, HoldsWhatAPaintOnTheGuiThreadGives) {
  TTestForm* form = MakeForm();
  form->Show();
  const std::vector<std::uint32_t> first = form->Surface().Pixels;
  // The controls above the one that cannot paint ahead painted on the GUI
  // thread, once each; the one below it painted once, beside it when there
  // are threads.
  ASSERT_EQ(Ahead->Threads.size(), 1u);
  ASSERT_EQ(OnGui->Threads.size(), 1u);
  ASSERT_EQ(After->Threads.size(), 1u);
  EXPECT_EQ(OnGui->Threads[0], std::this_thread::get_id());
  EXPECT_EQ(After->Threads[0], std::this_thread::get_id());
  if (GetParam() == Threads::Real) {
    EXPECT_NE(Ahead->Threads[0], std::this_thread::get_id());
  }
  // In order: each stamp over the one before, the picture and the text
  // under them all.
  const TSurface& s = form->Surface();
  EXPECT_EQ(s.At(12, 2), 0xFFFF0000u);
  EXPECT_EQ(s.At(17, 7), 0xFF00FF00u);
  EXPECT_EQ(s.At(22, 9), 0xFF0000FFu);
  EXPECT_EQ(s.At(0, 0), 0xFF800000u);  // half-transparent red over black
  EXPECT_EQ(s.At(1, 0), 0xFF0000FFu);
  EXPECT_EQ(first, Repainted(form));
  EXPECT_EQ(P.Windows().size(), 1u);
  EXPECT_TRUE(P.Windows().back().Shown);
}

// The monitor's scale differs from the form's: the form lays itself out
// again once its window is made, and here a stamp changes its colour then.
// The surface painted ahead is not used.
TEST_P(FirstSurface, AChangeBeforeTheFirstShowIsPaintedAfresh) {
  for (headless::MonitorInfo& m : P.Monitors) m.Dpi = 144;
  TTestForm* form = MakeForm();
  int scaled = 0;
  form->OnDpiChanged = [&](std::int32_t) {
    ++scaled;
    Ahead->SetColour(0xFFFFFF00u);
  };
  form->Show();
  ASSERT_EQ(scaled, 1);
  const TSurface& s = form->Surface();
  EXPECT_EQ(s.At(12, 2), 0xFFFFFF00u);
  EXPECT_EQ(s.At(17, 7), 0xFF00FF00u);
  EXPECT_EQ(s.Pixels, Repainted(form));
}

// A control that fails while painting ahead (here after drawing over the
// whole surface) leaves the first paint to the GUI thread, from a surface
// filled anew; its failure there is not reported, as it paints on the GUI
// thread.
TEST_P(FirstSurface, AFailureBesideTheGuiThreadLeavesAFreshPaint) {
  TTestForm* form = MakeForm();
  Ahead->FailAhead = true;
  form->Show();
  EXPECT_TRUE(P.Dialogs().empty());
  const TSurface& s = form->Surface();
  EXPECT_EQ(s.At(39, 19), 0xFF000000u);  // the form's colour, not what the failure left
  EXPECT_EQ(s.At(12, 2), 0xFFFF0000u);
  EXPECT_EQ(s.At(0, 0), 0xFF800000u);
  EXPECT_EQ(s.Pixels, Repainted(form));
}

// A label painted ahead takes the sizes of its last fit only while they are
// of its caption and font: changed since without a fit (its size is fixed),
// it draws as a paint on the GUI thread does, here right-justified, where
// the text's width places it.
TEST_F(ToolkitTest, ALabelPaintedAheadDrawsItsTextAsItIsNow) {
  struct Change {
    const char* What;
    void (*Apply)(TLabel&);
  } changes[] = {
      {"nothing", [](TLabel&) {}},
      {"the caption", [](TLabel& L) { L.SetCaption("abcdefgh"); }},
      {"the font", [](TLabel& L) {
         platform::FontSpec font = L.Font();
         font.Height = -20;
         L.SetFont(font);
       }},
      {"the scale", [](TLabel& L) { L.ChangeDpi(96, 144); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.What);
    TLabel label;
    label.SetAlignment(TAlignment::taRightJustify);
    label.SetCaption("ab");  // fitted to this
    label.SetAutoSize(false);
    label.SetWidth(150);
    label.SetHeight(40);
    change.Apply(label);
    TSurface ahead, now;
    ahead.SetSize(200, 60);
    now.SetSize(200, 60);
    ASSERT_TRUE(label.PaintAhead(ahead));
    label.PaintTo(now);
    EXPECT_EQ(ahead.Pixels, now.Pixels);
    EXPECT_NE(std::count(ahead.Pixels.begin(), ahead.Pixels.end(), 0u), 200 * 60) << "nothing was drawn";
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, FirstSurface,
                         ::testing::Values(Threads::Real, Threads::AtOnce, Threads::None, Threads::OnJoin),
                         [](const ::testing::TestParamInfo<Threads>& Info) { return ThreadsName(Info.param); });

}  // namespace
}  // namespace ksv
