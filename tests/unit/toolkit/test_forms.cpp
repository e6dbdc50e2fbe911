// Forms, controls, the form loader, the application's error dialog, timers
// and processes, on the headless backend.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "toolkit/forms.h"
#include "toolkit/headless/headless_platform.h"
#include "toolkit/process.h"

namespace ksv {
namespace {

using headless::HeadlessPlatform;

// A form class for the tests, with fields and handlers bound by name.
class TTestForm : public TForm {
 public:
  // The class name given to TForm is what the loader compares with "Class" in the description, and
  // in upper case it is the resource key, TTESTFORM. The names bound here are the strings that a
  // description may give for OnCreate, OnShow or OnTimer; another name is refused while the form
  // is built.
  TTestForm() : TForm("TTestForm") {
    BindHandler("FormCreate", [this](TComponent*) {
      // Counted before the throw, so a test can tell a handler that was entered and failed from
      // one that did not run.
      ++Created;
      if (!CreateError.empty()) throw EConvertError(CreateError);
      AfterError = true;
    });
    BindHandler("FormShow", [this](TComponent*) { ++Shown; });
    BindHandler("TickTimer", [this](TComponent*) {
      ++Ticks;
      if (!TickError.empty()) throw EOSError(TickError);
    });
  }
  // How often each handler was entered, including the runs that ended in an error.
  int Created = 0, Shown = 0, Ticks = 0;
  // Set by the last statement of FormCreate, so it stays false when CreateError made the handler
  // throw.
  bool AfterError = false;
  // Static because OnCreate runs inside CreateForm, before the test gets control back with a form
  // to set up. The texts therefore outlive a form and must be cleared between tests. An empty text
  // means that the handler does not throw.
  static inline std::string CreateError;
  static inline std::string TickError;
};

// Adds a field that the loader fills from the component named Caption1, which must exist and be a
// TLabel. The form still passes as "TTestForm", since the base constructor sets the class name, so
// both form classes are built from the same TTESTFORM resource.
class TBoundForm : public TTestForm {
 public:
  TBoundForm() { BindComponent("Caption1", Label); }
  TLabel* Label = nullptr;
};

// Gives each test a headless platform and its own set of form resources. Application() and the
// static error texts are shared by all tests in the process, so SetUp resets them and TearDown
// abandons whatever forms a test left behind.
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A global of the toolkit that MissingDescriptionRaisesTheRequiredMessage depends on; TearDown
    // sets it back to false, so that tests outside this fixture do not inherit it.
    RequireDerivedFormResource = true;
    Application().Title = "Test";
    Application().Initialize();
    TTestForm::CreateError.clear();
    TTestForm::TickError.clear();
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the forms go while P and
    // Resources still exist. Some tests have already abandoned their forms by then, so a second
    // call must do no harm.
    Application().AbandonForms();
    RequireDerivedFormResource = false;
  }
  // The forms' resources: what Resources holds now.
  TResourceLookup Lookup() {
    // The map is searched when the lookup is called, not when it is made, so a test can replace a
    // resource between two CreateForm calls. The span points into the string held by the map and
    // is good only until that entry is assigned again or removed.
    return [this](const std::string& Name) -> std::optional<std::span<const std::uint8_t>> {
      auto it = Resources.find(Name);
      // No value means that the resource does not exist, which differs from a resource that exists
      // with no bytes.
      if (it == Resources.end()) return std::nullopt;
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(it->second.data()),
                                           it->second.size());
    };
  }

  headless::ScopedHeadlessPlatform P;
  std::map<std::string, std::string> Resources;
};

// Several tests rely on these numbers. Caption1 has its right edge at 1172 + 82 = 1254, 26 short
// of the form's 1280, and its centre at 160 + 20 / 2 = 170. Caption2 has its centre at 700 + 15 /
// 2 = 707, in whole numbers. Tick is not enabled here, so a test must switch it on.
const char* kForm = R"({
  "Name": "TestForm", "Class": "TTestForm",
  "Properties": {"Width": 1280, "Height": 800, "Color": 5062712, "BorderStyle": "bsNone",
                 "OnCreate": "FormCreate", "OnShow": "FormShow"},
  "Components": [
    {"Name": "Caption1", "Class": "TLabel",
     "Properties": {"Left": 1172, "Top": 160, "Width": 82, "Height": 20, "Anchors": ["akRight"],
                    "Alignment": "taRightJustify", "Layout": "tlCenter", "Caption": "Caption1",
                    "Font": {"Height": -16}}},
    {"Name": "Caption2", "Class": "TLabel",
     "Properties": {"Left": 8, "Top": 700, "Width": 67, "Height": 15, "Anchors": ["akLeft"], "Caption": "x"}},
    {"Name": "Tick", "Class": "TTimer", "Properties": {"Interval": 100, "OnTimer": "TickTimer"}}
  ]
})";

// Resources is empty, so the lookup finds nothing under the form's name.
TEST_F(ToolkitTest, MissingDescriptionRaisesTheRequiredMessage) {
  TTestForm* form = nullptr;
  try {
    Application().CreateForm(form, Lookup());
    // Reached only if CreateForm returns. The try block is used in place of EXPECT_THROW because
    // the message has to be compared too.
    ADD_FAILURE() << "no error";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(),
              "Form resource TTestForm not found. For resourceless forms CreateNew constructor must be used. "
              "See the global variable RequireDerivedFormResource.");
  }
  EXPECT_NE(form, nullptr);  // the reference was filled before the form was built
}

// The happy path: properties, a bound field, a handler bound by name and a timer that really calls
// it.
TEST_F(ToolkitTest, DescriptionBuildsComponentsAndBindsByName) {
  Resources["TTESTFORM"] = kForm;
  TBoundForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Name, "TestForm");
  EXPECT_EQ(form->Created, 1);
  EXPECT_EQ(form->Width(), 1280);
  ASSERT_NE(form->Label, nullptr);
  EXPECT_EQ(form->Label->Caption(), "Caption1");
  EXPECT_EQ(Application().MainForm(), form);
  // FindComponent is typed by the base class; the cast gives null for a missing component or
  // another class, and the assertion below stops the test before the pointer is used.
  auto* tick = dynamic_cast<TTimer*>(form->FindComponent("Tick"));
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->Interval(), 100u);
  EXPECT_FALSE(tick->Enabled());
  tick->SetEnabled(true);
  // Two periods of 100 ms end within these 250 ms, at 100 and at 200, yet they must reach the
  // handler as a single tick.
  P->Sleep(250);
  Application().ProcessMessages();  // one tick: late periods coalesce
  EXPECT_EQ(form->Ticks, 1);
  // Now 350 ms after the timer was enabled, so a further period has ended and the late ticks
  // dropped earlier must not be made up.
  P->Sleep(100);
  Application().ProcessMessages();
  EXPECT_EQ(form->Ticks, 2);
}

// Checks a telling part of the message for one fault per row; the next test holds the full texts.
TEST_F(ToolkitTest, FaultyDescriptionsAreErrors) {
  struct Row {
    const char* Name;
    std::string Json;
    std::string Contains;
  };
  // An object left open after a comma: each row that uses it adds one more member and the closing
  // brace. The form's name F then appears as the place in messages about its properties.
  const std::string head = R"({"Name": "F", "Class": "TTestForm", )";
  const Row rows[] = {
      {"NotJson", "{", "Form description"},
      {"OtherClass", R"({"Class": "TOther"})", "another class"},
      {"UnknownFormProperty", head + R"("Properties": {"Colour": 1}})", "F.Colour: unknown property"},
      {"UnknownHandler", head + R"("Properties": {"OnShow": "FormShown"}})", "has no handler \"FormShown\""},
      {"UnknownClass", head + R"("Components": [{"Name": "B", "Class": "TButton"}]})", "unknown class"},
      {"WrongValueType", head + R"("Components": [{"Name": "L", "Class": "TLabel", "Properties": {"Left": "8"}}]})",
       "L.Left: an integer is expected"},
      {"UnknownEnumValue",
       head + R"("Components": [{"Name": "L", "Class": "TLabel", "Properties": {"Layout": "tlMiddle"}}]})",
       "unknown value \"tlMiddle\""},
      {"MissingPicture",
       head + R"("Components": [{"Name": "I", "Class": "TImage", "Properties": {"Picture": "NOPE"}}]})",
       "picture resource \"NOPE\" not found"},
      {"NameTwice", head + R"("Components": [{"Name": "T", "Class": "TTimer"}, {"Name": "T", "Class": "TTimer"}]})",
       "used twice"},
  };
  for (const Row& row : rows) {
    Resources["TTESTFORM"] = row.Json;
    // Each row starts from a newly initialised application, so the form that failed in the row
    // before has no part in this one.
    Application().Initialize();
    TTestForm* form = nullptr;
    try {
      Application().CreateForm(form, Lookup());
      ADD_FAILURE() << row.Name << ": no error";
    } catch (const EComponentError& e) {
      // Only EComponentError is caught, so an error of another class escapes from the loop and
      // fails the test.
      EXPECT_NE(e.Message().find(row.Contains), std::string::npos) << row.Name << ": " << e.Message();
    }
  }
}

// Every refusal of the loader, word for word: the place in the description
// and the reason.
TEST_F(ToolkitTest, FaultyDescriptionsGiveTheirExactMessages) {
  struct Row {
    std::string Json;
    std::string Message;
    bool Bound = false;  // built as a form that binds Caption1 to a TLabel
  };
  const std::string head = R"({"Name": "F", "Class": "TTestForm", )";
  // Wraps the text in a component list. The text may hold more than one component, separated by
  // commas, as the row with the name T used twice does.
  auto component = [&](const std::string& C) { return head + R"("Components": [)" + C + "]}"; };
  const Row rows[] = {
      {"[]", "TTestForm: an object is expected"},
      {R"({"Name": "F"})", "TTestForm: the description is for another class"},
      {R"({"Class": "TTestForm", "Name": 1})", "TTestForm.Name: a string is expected"},
      {head + R"("Properties": []})", "TTestForm: Properties must be an object"},
      {head + R"("Properties": {"Colour": 1}})", "F.Colour: unknown property"},
      {head + R"("Properties": {"BorderStyle": "bsSingle"}})", "F.BorderStyle: only forms without a border are supported"},
      {head + R"("Properties": {"OnShow": "FormShown"}})", "F.OnShow: TTestForm has no handler \"FormShown\""},
      {head + R"("Components": {}})", "TTestForm: Components must be a list"},
      {component("1"), "TTestForm: a component must be an object"},
      {component(R"({"Class": "TLabel"})"), "TTestForm component name: a string is expected"},
      {component(R"({"Name": "B"})"), "B class: a string is expected"},
      {component(R"({"Name": "B", "Class": "TButton"})"), "B: unknown class \"TButton\""},
      {component(R"({"Name": "T", "Class": "TTimer"}, {"Name": "T", "Class": "TLabel"})"), "T: the name is used twice"},
      {component(R"({"Name": "L", "Class": "TLabel", "Properties": []})"), "L: Properties must be an object"},
      {component(R"({"Name": "L", "Class": "TLabel", "Properties": {"Left": "8"}})"), "L.Left: an integer is expected"},
      {component(R"({"Name": "L", "Class": "TLabel", "Properties": {"Left": 4294967296}})"),
       "L.Left: the integer is out of range"},
      {component(R"({"Name": "L", "Class": "TLabel", "Properties": {"Layout": "tlMiddle"}})"),
       "L.Layout: unknown value \"tlMiddle\""},
      {component(R"({"Name": "L", "Class": "TLabel", "Properties": {"Font": {"Size": 9}}})"),
       "L.Font.Size: unknown property"},
      {component(R"({"Name": "L", "Class": "TLabel", "Properties": {"Visible": 1}})"), "L.Visible: true or false is expected"},
      {component(R"({"Name": "L", "Class": "TLabel", "Properties": {"Anchors": "akLeft"}})"), "L.Anchors: a list is expected"},
      {component(R"({"Name": "I", "Class": "TImage", "Properties": {"Picture": "NOPE"}})"),
       "I.Picture: picture resource \"NOPE\" not found"},
      {component(R"({"Name": "I", "Class": "TImage", "Properties": {"Caption": "x"}})"), "I.Caption: unknown property"},
      {component(R"({"Name": "T", "Class": "TTimer", "Properties": {"Interval": -1}})"),
       "T.Interval: the interval cannot be negative"},
      {component(R"({"Name": "T", "Class": "TTimer", "Properties": {"OnTimer": "Nope"}})"),
       "T.OnTimer: TTestForm has no handler \"Nope\""},
      {component(R"({"Name": "P", "Class": "TProcess", "Properties": {"Active": true}})"),
       "P.Active: a process cannot start while the form is built"},
      {component(R"({"Name": "P", "Class": "TProcess", "Properties": {"StartupOptions": [1]}})"),
       "P.StartupOptions: only an empty list is supported"},
      {component(R"({"Name": "P", "Class": "TProcess", "Properties": {"WindowLeft": 3}})"), "P.WindowLeft: only 0 is supported"},
      {R"({"Class": "TTestForm"})", "TTestForm: the component \"Caption1\" is missing", true},
      {component(R"({"Name": "Caption1", "Class": "TTimer"})"), "Caption1: a TLabel is expected", true},
  };
  // The place in a message is the class name for faults in the description's own structure, the
  // form's Name for its properties, and the component's name, followed by the property path,
  // inside a component. So "Properties": [] is reported under TTestForm, but an unknown Colour
  // under F.
  for (const Row& row : rows) {
    Resources["TTESTFORM"] = row.Json;
    Application().Initialize();
    try {
      // The type of the pointer decides which form class CreateForm builds, so the two cases need
      // separate variables and cannot share one call.
      if (row.Bound) {
        TBoundForm* form = nullptr;
        Application().CreateForm(form, Lookup());
      } else {
        TTestForm* form = nullptr;
        Application().CreateForm(form, Lookup());
      }
      ADD_FAILURE() << row.Json << ": no error";
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), "Form description, " + row.Message) << row.Json;
    }
  }
}

// The binding is checked in both ways it can fail: first Caption1 exists but is a timer, then it
// is not described at all. Neither description names the form, which is allowed.
TEST_F(ToolkitTest, BoundComponentOfTheWrongClassIsAnError) {
  Resources["TTESTFORM"] = R"({"Class": "TTestForm", "Components": [{"Name": "Caption1", "Class": "TTimer"}]})";
  TBoundForm* form = nullptr;
  EXPECT_THROW(Application().CreateForm(form, Lookup()), EComponentError);
  Resources["TTESTFORM"] = R"({"Class": "TTestForm"})";
  Application().Initialize();
  EXPECT_THROW(Application().CreateForm(form, Lookup()), EComponentError);
}

// A full stop is added unless the message already ends with one. Other punctuation does not count,
// so "Pos 2:" becomes "Pos 2:.", and an empty message gets no full stop at all.
TEST(ErrorDialogText, FullStopRuleAndLayout) {
  const std::string tail = "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Cancel to kill the program.";
  EXPECT_EQ(TApplication::ErrorDialogText("Cannot convert data from Null value"),
            "Cannot convert data from Null value." + tail);
  EXPECT_EQ(TApplication::ErrorDialogText("Already ends."), "Already ends." + tail);
  EXPECT_EQ(TApplication::ErrorDialogText(""), tail);
  EXPECT_EQ(TApplication::ErrorDialogText("Error at line 1, Pos 2:"), "Error at line 1, Pos 2:." + tail);
}

TEST_F(ToolkitTest, ErrorInOnCreateOkGoesOnCancelKills) {
  Resources["TTESTFORM"] = kForm;
  TTestForm::CreateError = "Cannot convert data from Null value";
  // Answers are used up in order, one for each dialog: true is OK and false is Cancel. The first
  // CreateForm below takes the OK, the second the Cancel.
  P->ErrorDialogAnswers = {true, false};
  TTestForm* form = nullptr;
  // With OK the error stays inside the dialog and CreateForm returns as usual, leaving a usable
  // form.
  Application().CreateForm(form, Lookup());
  ASSERT_EQ(P->Dialogs().size(), 1u);
  EXPECT_EQ(P->Dialogs()[0].Caption, "Test");
  EXPECT_EQ(P->Dialogs()[0].Text, TApplication::ErrorDialogText("Cannot convert data from Null value"));
  EXPECT_EQ(form->Created, 1);
  EXPECT_FALSE(form->AfterError);  // the handler ended at the error

  Application().Initialize();
  TTestForm* second = nullptr;
  // Cancel arrives as an exception that unwinds through CreateForm, which lets the test process
  // survive and check it.
  EXPECT_THROW(Application().CreateForm(second, Lookup()), EProgramKilled);
}

TEST_F(ToolkitTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  Resources["TTESTFORM"] = kForm;
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  // Not in the description, so it is set here, before Run makes the window. The expected bounds
  // follow from it: (1920 - 1280) / 2 = 320 and (1080 - 800) / 2 = 140, which put the right and
  // bottom edges at 1600 and 940.
  form->Position = TPosition::poScreenCenter;
  bool showingDuringRun = false;
  // Runs from inside the message loop at 10 ms of virtual time. Closing the main form is what lets
  // Run return, so this must be scheduled before Run is called.
  P->Schedule(10, [&] {
    showingDuringRun = form->Showing();
    form->Close();
  });
  Application().Run();
  // Recorded inside the loop, because the form has been closed by the time Run returns and the
  // application no longer holds it.
  EXPECT_TRUE(showingDuringRun);
  ASSERT_EQ(P->Windows().size(), 1u);
  // Centred on the 1920 x 1080 screen at its size.
  EXPECT_EQ(P->Windows()[0].Params.Bounds, (TRect{320, 140, 1600, 940}));
  // The platform keeps its record of a window after the window is gone, so the bounds and the end
  // of its life can both be checked here.
  EXPECT_FALSE(P->Windows()[0].Alive);
  EXPECT_EQ(Application().MainForm(), nullptr);
}

// An error in a handler while the loop runs: OK goes on with the next
// tick; Cancel unwinds out of the loop at once.
TEST_F(ToolkitTest, ErrorInATimerHandlerOkGoesOnCancelUnwinds) {
  Resources["TTESTFORM"] = kForm;
  TTestForm::TickError = "Access is denied";
  // The tick at 100 ms takes the OK and the tick at 200 ms the Cancel.
  P->ErrorDialogAnswers = {true, false};
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  dynamic_cast<TTimer*>(form->FindComponent("Tick"))->SetEnabled(true);
  EXPECT_THROW(Application().Run(), EProgramKilled);
  EXPECT_EQ(form->Ticks, 2);
  ASSERT_EQ(P->Dialogs().size(), 2u);
  EXPECT_EQ(P->Dialogs()[1].Text, TApplication::ErrorDialogText("Access is denied"));
  // The virtual clock stopped at the second tick, which shows that the loop did not wait for a
  // third period before it unwound.
  EXPECT_EQ(P->NowMs(), 200);
  EXPECT_TRUE(P->Dialogs()[0].HadOwner);  // above the shown main form
  // Cancel unwound out of Run without a normal close, so abandoning the forms is what has to give
  // the running timer back to the platform.
  Application().AbandonForms();
  EXPECT_EQ(P->ActiveTimerCount(), 0);
}

// Pictures in a description are decoded beside the start; the form's first
// show waits for them, before its window is made. One that cannot be decoded
// is reported then and stays empty: OK shows the form without it, Cancel
// unwinds before any window appears.
TEST_F(ToolkitTest, PicturesSettleBeforeTheWindowFirstAppears) {
  // Opened as binary so that no byte of the picture is translated.
  std::ifstream png(KSV_TESTDATA_DIR "/win/alpha.png", std::ios::binary);
  Resources["GOOD"].assign(std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty; stopping here keeps that from looking like a
  // decoding error further down.
  ASSERT_FALSE(Resources["GOOD"].empty());
  // The PNG signature followed by text: enough to be taken for a PNG, so that the failure comes
  // from decoding and not from an unknown format.
  Resources["BAD"] = std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture";
  Resources["TTESTFORM"] = R"({"Name": "F", "Class": "TTestForm",
    "Properties": {"Width": 40, "Height": 20, "Color": 0, "OnShow": "FormShow"},
    "Components": [
      {"Name": "Good", "Class": "TImage", "Properties": {"Width": 3, "Height": 1, "Picture": "GOOD"}},
      {"Name": "Bad", "Class": "TImage", "Properties": {"Left": 10, "Width": 5, "Height": 5, "Picture": "BAD"}}]})";

  // OK goes first because the Cancel pass leaves the loop by break and leaves its form to
  // TearDown.
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    P->ErrorDialogAnswers = {ok};
    TTestForm* form = nullptr;
    // The platform's lists of dialogs and windows keep growing over both passes, so the checks
    // compare with the counts taken here.
    const std::size_t dialogsBefore = P->Dialogs().size();
    Application().CreateForm(form, Lookup());  // the broken picture is no error yet
    EXPECT_EQ(P->Dialogs().size(), dialogsBefore);
    const std::size_t windowsBefore = P->Windows().size();
    if (!ok) {
      EXPECT_THROW(form->Show(), EProgramKilled);
      // The window may have been made, but it never showed.
      for (std::size_t i = windowsBefore; i < P->Windows().size(); ++i) {
        for (const headless::WindowEvent& e : P->Windows()[i].Events) EXPECT_NE(e.Kind, headless::WindowEvent::TKind::Show);
      }
      break;
    }
    form->Show();
    ASSERT_EQ(P->Dialogs().size(), dialogsBefore + 1);
    EXPECT_EQ(P->Dialogs().back().Text, TApplication::ErrorDialogText("Invalid PNG picture"));
    EXPECT_FALSE(P->Dialogs().back().HadOwner);  // no window on the screen yet
    ASSERT_EQ(P->Windows().size(), windowsBefore + 1);
    EXPECT_TRUE(P->Windows().back().Shown);
    auto* bad = dynamic_cast<TImage*>(form->FindComponent("Bad"));
    EXPECT_TRUE(bad->Picture().Empty());
    // The good picture is on the surface: half-transparent red over black.
    const TSurface& surface = form->Surface();
    EXPECT_EQ(surface.At(0, 0), 0xFF800000u);
    // Pixels read as alpha, red, green, blue from the top byte down. The first one is red 0xFF at
    // about half strength over the form's black, giving 0x80; this one is opaque blue and comes
    // through unchanged.
    EXPECT_EQ(surface.At(1, 0), 0xFF0000FFu);
    Application().AbandonForms();
  }
}

// A hidden image's picture is decoded only when first asked for: a broken
// one is no error at the first show, but is reported when the image is
// shown and painted; the rest of the form still paints, and the picture
// stays empty. Cancel unwinds from that paint.
TEST_F(ToolkitTest, AHiddenPictureIsDecodedWhenFirstNeeded) {
  std::ifstream png(KSV_TESTDATA_DIR "/win/alpha.png", std::ios::binary);
  Resources["GOOD"].assign(std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>());
  ASSERT_FALSE(Resources["GOOD"].empty());
  Resources["BAD"] = std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture";
  Resources["TTESTFORM"] = R"({"Name": "F", "Class": "TTestForm",
    "Properties": {"Width": 40, "Height": 20, "Color": 0, "OnShow": "FormShow"},
    "Components": [
      {"Name": "Bad", "Class": "TImage", "Properties": {"Left": 10, "Width": 5, "Height": 5, "Visible": false,
                                                        "Picture": "BAD"}},
      {"Name": "Good", "Class": "TImage", "Properties": {"Width": 3, "Height": 1, "Visible": false,
                                                         "Picture": "GOOD"}}]})";

  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    P->ErrorDialogAnswers = {ok};
    TTestForm* form = nullptr;
    const std::size_t dialogsBefore = P->Dialogs().size();
    Application().CreateForm(form, Lookup());
    // Both images are hidden, so this show has no picture to wait for and must raise no dialog,
    // although BAD is broken.
    form->Show();
    EXPECT_EQ(P->Dialogs().size(), dialogsBefore);
    auto* good = dynamic_cast<TImage*>(form->FindComponent("Good"));
    auto* bad = dynamic_cast<TImage*>(form->FindComponent("Bad"));
    // Asking for the picture decodes it even though the image is still hidden. The bad one is
    // deliberately not asked here, since that would bring its error forward.
    EXPECT_EQ(good->Picture().Width(), 3);  // decoded now, when asked
    good->SetVisible(true);
    bad->SetVisible(true);
    if (!ok) {
      // Surface paints whatever is out of date, and that paint is the first to need the bad
      // picture. No further window event is required.
      EXPECT_THROW(form->Surface(), EProgramKilled);
      Application().AbandonForms();
      break;
    }
    const TSurface& surface = form->Surface();
    ASSERT_EQ(P->Dialogs().size(), dialogsBefore + 1);
    EXPECT_EQ(P->Dialogs().back().Text, TApplication::ErrorDialogText("Invalid PNG picture"));
    EXPECT_TRUE(bad->Picture().Empty());
    // The good picture, painted after the bad one failed.
    EXPECT_EQ(surface.At(0, 0), 0xFF800000u);
    EXPECT_EQ(surface.At(1, 0), 0xFF0000FFu);
    // Without this the surface could be handed back as already painted, and the bad picture would
    // not be met a second time.
    form->Invalidate();
    form->Surface();  // reported once only
    EXPECT_EQ(P->Dialogs().size(), dialogsBefore + 1);
    Application().AbandonForms();
  }
}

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
  // Must come before Show: it moves the picture from those decoded on demand to those the first
  // show waits for.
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
  // junk and, further down, bytes are named locals that live to the end of the test, so the data
  // outlasts any decoding that runs beside it. Here there is a GIF header with nothing after it,
  // which cannot be decoded.
  picture.BeginLoad(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
  EXPECT_THROW(picture.Settle(), Exception);
  // The failure is handed over once and then forgotten; from here on the object behaves as an
  // empty picture, with a width of 0 instead of an error.
  EXPECT_NO_THROW(picture.Settle());
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(picture.Width(), 0);

  std::ifstream png(KSV_TESTDATA_DIR "/win/alpha.png", std::ios::binary);
  // The extra brackets around the first iterator are needed: without them the line would declare a
  // function and not a vector.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  // The same object is loaded again after its failure, so neither the old error nor the empty
  // state may stick.
  picture.BeginLoad(bytes);
  EXPECT_EQ(picture.Width(), 3);  // waits for the decoding
  ASSERT_NE(picture.Bitmap(), nullptr);
  EXPECT_EQ(picture.Bitmap()->Height(), 1);
}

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
  // The description's width of 82 gives way to the width of the text. With only akRight set, the
  // left edge moves and the right one stays at 1172 + 82 = 1254.
  EXPECT_EQ(form->Label->Left(), 1254 - text.cx);  // sized to its text, right edge kept
  struct Row {
    std::int32_t W, H;
  };
  // One form goes through all the sizes, and each expected value is worked out from the designed
  // height of 800, so rounding must not add up from one size to the next. For a height of 360 the
  // first centre is 76.5, and (360 * 170 * 2 + 800) / 1600 gives 77; the second is 318.15 and
  // gives 318.
  for (const Row& r : {Row{576, 360}, Row{864, 540}, Row{617, 386}, Row{1680, 1050}, Row{100, 4}}) {
    form->SetWidth(r.W);
    form->SetHeight(r.H);
    form->Update();
    // The gap to the right edge is the designed one, 1280 - 1254 = 26, whatever the label's own
    // width.
    EXPECT_EQ(form->Label->Left() + form->Label->Width(), r.W - 26) << r.W;
    EXPECT_EQ(other->Left(), 8);
    // Centres 170 and 707 of 800: H * 170 / 800 and H * 707 / 800, halves up.
    const std::int32_t c1 = (r.H * 170 * 2 + 800) / 1600, c2 = (r.H * 707 * 2 + 800) / 1600;
    EXPECT_EQ(form->Label->Top(), c1 - form->Label->Height() / 2) << r.H;
    // The top comes from the rounded centre less half the label's present height, in whole
    // numbers, not from scaling the designed top.
    EXPECT_EQ(other->Top(), c2 - other->Height() / 2) << r.H;
  }
}

TEST_F(ToolkitTest, LabelCaptionLinesAndHiddenLabels) {
  // A line break at the very end closes the last line and does not begin another, while an empty
  // line in the middle is kept. Empty text still gives one line.
  EXPECT_EQ(TLabel::SplitLines("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(TLabel::SplitLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(TLabel::SplitLines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(TLabel::SplitLines("one"), (std::vector<std::string>{"one"}));

  Resources["TTESTFORM"] = kForm;
  TBoundForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  form->Label->SetCaption("ab\r\nabcd\r\n");
  platform::FontSpec font = form->Label->Font();
  // Glyphs have one fixed advance on the headless platform, so text sizes can be worked out from
  // character and line counts.
  const std::int32_t adv = HeadlessPlatform::GlyphAdvance(font), line = HeadlessPlatform::LineHeight(font);
  // The longer line, abcd, sets the width, and the break at the end adds no third line to the
  // height.
  EXPECT_EQ(form->Label->Width(), 4 * adv);
  EXPECT_EQ(form->Label->Height(), 2 * line);
  form->Update();
  const TRect r = form->Label->BoundsRect();
  const std::uint32_t ink = 0xFF000000u;  // the default font colour, black
  const TSurface& s = form->Surface();
  // Right-justified: the short first line starts two glyphs in.
  EXPECT_NE(s.At(r.Left, r.Top + 1), ink);
  // The two-character line sits at the right of a label four characters wide, so it begins at 4 -
  // 2 = 2 advances from the left. The second line fills the width and begins at the left edge.
  EXPECT_EQ(s.At(r.Left + 2 * adv, r.Top + 1), ink);
  EXPECT_EQ(s.At(r.Left, r.Top + line + 1), ink);
  form->Label->SetVisible(false);
  const TSurface& hidden = form->Surface();
  // The same pixel that held ink above, at the bounds taken before hiding: the form has to be
  // painted again without the label.
  EXPECT_NE(hidden.At(r.Left + 2 * adv, r.Top + 1), ink);
}

// Animations on forms follow the platform's monotonic clock, which is the
// test's virtual time here.
TEST(AnimationClock, FollowsThePlatformsMonotonicClock) {
  headless::ScopedHeadlessPlatform p;
  const TGifClock clock = AnimationClock();
  const TDateTime t0 = clock();
  p->Sleep(1250);
  // Only the difference is checked, as the clock's starting point is not part of the promise.
  // TDateTime counts days, hence the factor.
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
  // The three flags are Stretch, Proportional and Center. In a 1000 x 500 control the height
  // decides: 500 * 1680 / 1050 = 800 wide, with (1000 - 800) / 2 = 100 left on either side. In 400
  // x 800 the width decides: 250 high, starting at (800 - 250) / 2 = 275. For 617 x 386 the spare
  // row halves to 0, so the picture starts at the top.
  for (const Row& row : rows) {
    EXPECT_EQ(TImage::FitRect(1680, 1050, row.Cw, row.Ch, true, true, true), row.Expected) << row.Cw << "x" << row.Ch;
  }
  // Without Proportional the picture fills the control; without Stretch it
  // keeps its size, centred or at the corner.
  EXPECT_EQ(TImage::FitRect(1680, 1050, 500, 500, true, false, true), (TRect{0, 0, 500, 500}));
  // Without Stretch the picture is not enlarged, even with Proportional set: it stays 10 x 20, and
  // centring gives (100 - 10) / 2 = 45 and (100 - 20) / 2 = 40.
  EXPECT_EQ(TImage::FitRect(10, 20, 100, 100, false, true, true), (TRect{45, 40, 55, 60}));
  EXPECT_EQ(TImage::FitRect(10, 20, 100, 100, false, true, false), (TRect{0, 0, 10, 20}));
}

// StartInfo only translates the settings and starts nothing, so no platform is set up here.
TEST(Process, StartInfoCarriesTheOptions) {
  struct Row {
    const char* Name;
    TProcessOptions Options;
    TProcessPriority Priority;
    TShowWindowOptions Show;
    platform::ProcessPriority ExpectedPriority;
    platform::StartWindowState ExpectedState;
  };
  using platform::ProcessPriority;
  using platform::StartWindowState;
  const Row rows[] = {
      {"defaults", 0, TProcessPriority::ppNormal, TShowWindowOptions::swoNone, ProcessPriority::Normal,
       StartWindowState::System},
      {"every option", poDefaultErrorMode | poNewConsole | poNoConsole | poNewProcessGroup | poRunSuspended,
       TProcessPriority::ppIdle, TShowWindowOptions::swoHIDE, ProcessPriority::Idle, StartWindowState::Hide},
      {"high", 0, TProcessPriority::ppHigh, TShowWindowOptions::swoshowMinNOActive, ProcessPriority::High,
       StartWindowState::ShowMinNoActive},
      {"real time", 0, TProcessPriority::ppRealTime, TShowWindowOptions::swoShowNormal, ProcessPriority::RealTime,
       StartWindowState::ShowNormal},
  };
  for (const Row& row : rows) {
    TProcess process;
    // The space in the path must come through as it is: the program is passed on without quotes
    // and apart from the arguments.
    process.Executable = "C:\\A B\\ksv.exe";
    process.Options = row.Options;
    process.Priority = row.Priority;
    process.ShowWindow = row.Show;
    const platform::ProcessStartInfo info = process.StartInfo();
    EXPECT_EQ(info.Program, process.Executable) << row.Name;
    EXPECT_TRUE(info.Arguments.empty()) << row.Name;
    EXPECT_EQ(info.WorkingFolder, "") << row.Name;
    EXPECT_TRUE(info.InheritHandles) << row.Name;
    EXPECT_EQ(info.Priority, row.ExpectedPriority) << row.Name;
    EXPECT_EQ(info.WindowState, row.ExpectedState) << row.Name;
    // Rows set either no option or all five, so one value serves for the five checks below. A row
    // with just some of the options would need an expected value for each flag.
    const bool all = row.Options != 0;
    EXPECT_EQ(info.DefaultErrorMode, all) << row.Name;
    EXPECT_EQ(info.NewConsole, all) << row.Name;
    EXPECT_EQ(info.NoConsole, all) << row.Name;
    EXPECT_EQ(info.NewProcessGroup, all) << row.Name;
    EXPECT_EQ(info.Suspended, all) << row.Name;
  }
}

TEST(Process, StartsAsConfiguredAndReportsRefusal) {
  headless::ScopedHeadlessPlatform p;
  TProcess process;
  process.Executable = "C:\\A B\\ksv.exe";
  process.Options = poDefaultErrorMode;
  process.ShowWindow = TShowWindowOptions::swoShow;
  headless::ChildScript script;
  script.RunsForMs = 50;
  // A script is used up by each Execute, in order, so it has to be queued before the call. This
  // child ends by itself after 50 ms of virtual time.
  p->ChildScripts.push_back(script);
  EXPECT_FALSE(process.Running());
  process.Execute();
  EXPECT_TRUE(process.Running());
  EXPECT_NE(process.ProcessID(), 0u);
  const platform::ProcessStartInfo& info = p->Children().at(0).Info;
  EXPECT_EQ(info.Program, "C:\\A B\\ksv.exe");
  EXPECT_TRUE(info.DefaultErrorMode);
  EXPECT_EQ(info.WindowState, platform::StartWindowState::Show);
  EXPECT_TRUE(info.InheritHandles);
  // The clock reaches the child's end exactly, and that already counts as no longer running.
  p->Sleep(50);
  EXPECT_FALSE(process.Running());
  EXPECT_FALSE(process.Running());  // stays false

  headless::ChildScript refused;
  refused.Refuse = true;
  refused.RefuseReason = "The system cannot find the file specified.";
  p->ChildScripts.push_back(refused);
  // The same TProcess is started again after its first child has ended. The refusal comes out of
  // Execute as an exception and must not leave the object looking as if it ran.
  EXPECT_THROW(process.Execute(), EOSError);
  EXPECT_FALSE(process.Running());
}

TEST(Timer, RefusedTimerRaisesAndStaysOff) {
  headless::ScopedHeadlessPlatform p;
  // No timer may be created at all. Setting the interval below is outside the try block, so it
  // must not ask the platform for a timer while the timer is off.
  p->TimersLeftBeforeFailure = 0;
  TTimer timer;
  timer.SetInterval(250);
  try {
    timer.SetEnabled(true);
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Not enough timers available");
  }
  // The exception must leave the property telling the truth: no platform timer exists, so Enabled
  // may not read true.
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace ksv
