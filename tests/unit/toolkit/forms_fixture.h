// What the form tests share: a form class with fields and handlers bound by
// name, a fixture that builds forms from descriptions it holds, on the
// headless backend, and the description most tests start from.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>
#include <string>

#include "toolkit/forms.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv::test {

using headless::HeadlessPlatform;

// A form class for the tests, with fields and handlers bound by name.
class TTestForm : public TForm {
 public:
  TTestForm() : TForm("TTestForm") {
    BindHandler("FormCreate", [this](TComponent*) {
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
  int Created = 0, Shown = 0, Ticks = 0;
  bool AfterError = false;
  static inline std::string CreateError;
  static inline std::string TickError;
};

class TBoundForm : public TTestForm {
 public:
  TBoundForm() { BindComponent("Caption1", Label); }
  TLabel* Label = nullptr;
};

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireDerivedFormResource = true;
    Application().Title = "Test";
    Application().Initialize();
    TTestForm::CreateError.clear();
    TTestForm::TickError.clear();
  }
  void TearDown() override {
    Application().AbandonForms();
    RequireDerivedFormResource = false;
  }
  // The forms' resources: what Resources holds now.
  TResourceLookup Lookup() {
    return [this](const std::string& Name) -> std::optional<std::span<const std::uint8_t>> {
      auto it = Resources.find(Name);
      if (it == Resources.end()) return std::nullopt;
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(it->second.data()),
                                           it->second.size());
    };
  }

  headless::ScopedHeadlessPlatform P;
  std::map<std::string, std::string> Resources;
};

inline constexpr const char* kForm = R"({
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

}  // namespace ksv::test
