// Places and colours in a form description (TDesignArea), read by the form
// loader: every property, in any order, and the mistakes it refuses.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/design_area.h"
#include "toolkit/forms.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv {
namespace {

// Forms are built here from JSON text, and the tests check the areas the loader makes of it. A
// test hands Build or Refusal the component list alone; Build wraps it in a form description,
// keeps that in the fixture and has the application create the form from it. Accepted components
// are then found by name and compared, while Refusal turns a raised EComponentError into its text.
class TAreaForm : public TForm {
 public:
  TAreaForm() : TForm("TAreaForm") {}
};

class DesignArea : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireDerivedFormResource = true;
    Application().Initialize();
  }
  void TearDown() override {
    Application().AbandonForms();
    RequireDerivedFormResource = false;
  }
  // The form built from a description with these components.
  TAreaForm* Build(const std::string& Components) {
    Description = R"({"Name": "F", "Class": "TAreaForm", "Components": [)" + Components + "]}";
    TAreaForm* form = nullptr;
    Application().CreateForm(form, [this](const std::string& Name) -> std::optional<std::span<const std::uint8_t>> {
      // The lookup is asked for the class name in capitals; under any other name there is no
      // description.
      if (Name != "TAREAFORM") return std::nullopt;
      // The span only views the bytes, so the text is a member and outlives this call.
      return std::span(reinterpret_cast<const std::uint8_t*>(Description.data()), Description.size());
    });
    return form;
  }
  // The message the description's mistake gives.
  std::string Refusal(const std::string& Components) {
    try {
      Build(Components);
    } catch (const EComponentError& e) {
      return e.Message();
    }
    // Matches no expected message, so a mistake let through fails the comparison.
    return "accepted";
  }

  headless::ScopedHeadlessPlatform P;
  std::string Description;
};

TEST_F(DesignArea, ReadsItsPlaceAndColoursInAnyOrder) {
  TAreaForm* form = Build(R"(
    {"Name": "A", "Class": "TDesignArea",
     "Properties": {"Width": 800, "Left": 440, "Height": 36, "Top": 672, "Color": "clWhite"}},
    {"Name": "B", "Class": "TDesignArea", "Properties": {"Left": -5, "Top": 7, "TrackColor": 8022620}},
    {"Name": "C", "Class": "TDesignArea"})");
  const auto* a = dynamic_cast<TDesignArea*>(form->FindComponent("A"));
  const auto* b = dynamic_cast<TDesignArea*>(form->FindComponent("B"));
  const auto* c = dynamic_cast<TDesignArea*>(form->FindComponent("C"));
  ASSERT_TRUE(a && b && c);
  // Right is 440 + 800 = 1240 and bottom 672 + 36 = 708, although Width is given before Left.
  EXPECT_EQ(a->Bounds, (TRect{440, 672, 1240, 708}));
  EXPECT_EQ(a->Color, clWhite);
  EXPECT_EQ(a->TrackColor, clNone);
  // With no size given, right and bottom equal left and top.
  EXPECT_EQ(b->Bounds, (TRect{-5, 7, -5, 7}));
  EXPECT_EQ(b->Color, clNone);
  // 8022620 in hexadecimal.
  EXPECT_EQ(b->TrackColor, 0x7A6A5Cu);
  EXPECT_EQ(c->Bounds, TRect{});
}

TEST_F(DesignArea, RefusesMistakes) {
  EXPECT_EQ(Refusal(R"({"Name": "A", "Class": "TDesignArea", "Properties": {"Width": -1}})"),
            "Form description, A.Width: a size cannot be negative");
  EXPECT_EQ(Refusal(R"({"Name": "A", "Class": "TDesignArea", "Properties": {"Colour": 5}})"),
            "Form description, A.Colour: unknown property");
  EXPECT_EQ(Refusal(R"({"Name": "A", "Class": "TDesignArea", "Properties": {"Top": "7"}})"),
            "Form description, A.Top: an integer is expected");
}

}  // namespace
}  // namespace ksv
