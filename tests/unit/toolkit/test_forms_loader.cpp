// The form loader: a description builds the form's components and binds
// them and the handlers by name; a missing or faulty one is refused with the
// place and the reason.
#include <gtest/gtest.h>

#include "forms_fixture.h"

namespace ksv {
namespace {

using namespace ksv::test;

// Feeds JSON descriptions to CreateForm through the fixture's Resources and checks either the form
// that comes out or the error raised. A test stores its text under TTESTFORM first, since Lookup()
// is what CreateForm gets to find it by. The good description is followed further, into the bound
// label and a timer driven by the platform's clock. The faulty ones are tables with one fault in
// each row, run in a loop that calls Initialize before every attempt.
TEST_F(ToolkitTest, MissingDescriptionRaisesTheRequiredMessage) {
  TTestForm* form = nullptr;
  try {
    // Nothing was put in Resources by this test, so the search for the form's description comes
    // back without one.
    Application().CreateForm(form, Lookup());
    ADD_FAILURE() << "no error";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(),
              "Form resource TTestForm not found. For resourceless forms CreateNew constructor must be used. "
              "See the global variable RequireDerivedFormResource.");
  }
  EXPECT_NE(form, nullptr);  // the reference was filled before the form was built
}

TEST_F(ToolkitTest, DescriptionBuildsComponentsAndBindsByName) {
  Resources["TTESTFORM"] = kForm;
  TBoundForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Name, "TestForm");
  EXPECT_EQ(form->Created, 1);
  EXPECT_EQ(form->Width(), 1280);
  // The label pointer is filled by the loader from the component named Caption1; the test never
  // sets it.
  ASSERT_NE(form->Label, nullptr);
  EXPECT_EQ(form->Label->Caption(), "Caption1");
  EXPECT_EQ(Application().MainForm(), form);
  auto* tick = dynamic_cast<TTimer*>(form->FindComponent("Tick"));
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->Interval(), 100u);
  EXPECT_FALSE(tick->Enabled());
  // The timer comes out of the description switched off, so its first period starts here and not
  // when the form was built.
  tick->SetEnabled(true);
  // Periods of 100 ms end at 100 and 200, both before 250, but the one call that handles messages
  // delivers a single tick. Another 100 ms brings the clock to 350, which is late enough for the
  // next tick whether periods are counted from 200 or from 250.
  P->Sleep(250);
  Application().ProcessMessages();  // one tick: late periods coalesce
  EXPECT_EQ(form->Ticks, 1);
  P->Sleep(100);
  Application().ProcessMessages();
  EXPECT_EQ(form->Ticks, 2);
}

// Checks only a telling part of each message. Text that is not JSON at all is tried in this table
// alone, where the start of the message is enough.
TEST_F(ToolkitTest, FaultyDescriptionsAreErrors) {
  struct Row {
    const char* Name;
    std::string Json;
    std::string Contains;
  };
  // Left open after the comma: each row adds one more member and the closing brace.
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
    Application().Initialize();
    TTestForm* form = nullptr;
    try {
      Application().CreateForm(form, Lookup());
      ADD_FAILURE() << row.Name << ": no error";
    } catch (const EComponentError& e) {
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
    // False unless a row says otherwise, so only the rows about binding need to give it.
    bool Bound = false;  // built as a form that binds Caption1 to a TLabel
  };
  const std::string head = R"({"Name": "F", "Class": "TTestForm", )";
  // Wraps its text in a component list and closes the object: "1" becomes a form whose Components
  // is [1]. The text may also hold several components separated by commas, as the row with a
  // repeated name does.
  auto component = [&](const std::string& C) { return head + R"("Components": [)" + C + "]}"; };
  // The place in a message depends on how far the loader has got. Faults in the form's outline
  // carry the class, TTestForm; faults in its properties carry the form's name, as in F.Colour;
  // those inside a component carry that component's name, with nested properties joined on, as in
  // L.Font.Size. The integer 4294967296 is 2 to the power 32, one more than 32 bits can hold, so
  // it is refused for its range and not its type. The repeated name is given to two different
  // classes, since names must be unique across all of them.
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
  for (const Row& row : rows) {
    Resources["TTESTFORM"] = row.Json;
    Application().Initialize();
    try {
      // CreateForm takes the form's class from the type of the pointer, so the choice needs two
      // branches. Both classes read the same TTESTFORM description.
      if (row.Bound) {
        TBoundForm* form = nullptr;
        Application().CreateForm(form, Lookup());
      } else {
        TTestForm* form = nullptr;
        Application().CreateForm(form, Lookup());
      }
      ADD_FAILURE() << row.Json << ": no error";
    } catch (const EComponentError& e) {
      // The common opening is added here, so the rows hold just the place and the reason.
      EXPECT_EQ(e.Message(), "Form description, " + row.Message) << row.Json;
    }
  }
}

// A form that binds a label refuses a component that has the right name but another class, and
// also a description that lacks the component. Neither description gives the form a name, which
// the loader accepts, so the binding is what fails.
TEST_F(ToolkitTest, BoundComponentOfTheWrongClassIsAnError) {
  Resources["TTESTFORM"] = R"({"Class": "TTestForm", "Components": [{"Name": "Caption1", "Class": "TTimer"}]})";
  TBoundForm* form = nullptr;
  EXPECT_THROW(Application().CreateForm(form, Lookup()), EComponentError);
  Resources["TTESTFORM"] = R"({"Class": "TTestForm"})";
  Application().Initialize();
  EXPECT_THROW(Application().CreateForm(form, Lookup()), EComponentError);
}

}  // namespace
}  // namespace ksv
