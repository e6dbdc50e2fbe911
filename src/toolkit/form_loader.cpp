// The form loader: a form description is a JSON document naming the form's
// properties and its components, each with its class, name and properties.
// Events name the form's handlers, which the form binds by name. Properties
// are applied in the order they are written; labels size themselves to their
// captions once all their properties are set. A description that names an
// unknown class, property, value or handler is an error, so that a typing
// mistake cannot pass unnoticed.
//
//   { "Name": "SplashForm", "Class": "TSplashForm",
//     "Properties": { "Width": 1280, ..., "OnCreate": "FormCreate" },
//     "Components": [ { "Name": "StartTimer", "Class": "TTimer",
//                       "Properties": { "Interval": 500, "OnTimer": "StartTimerTimer" } } ] }

#include "toolkit/design_area.h"
#include "toolkit/forms.h"
#include "toolkit/json_reader.h"
#include "toolkit/process.h"

namespace ksv {

namespace {

using Json = json::TJsonValue;
using TKind = json::TJsonValue::TKind;

// Raises the one exception type this loader uses for its own complaints. Where is a dotted path,
// so a bad value reads "Form description, StartTimer.Interval: an integer is expected". Because it
// never returns, the functions below need no value after a failing branch.
[[noreturn]] void Fail(const std::string& Where, const std::string& What) {
  throw EComponentError("Form description, " + Where + ": " + What);
}

std::int32_t IntOf(const Json& V, const std::string& Where) {
  if (V.Kind != TKind::Integer) Fail(Where, "an integer is expected");
  const std::int64_t n = V.Integer;
  // Checked on the 64-bit number, before the cast: 2147483648 is refused here, where the cast
  // would turn it into -2147483648.
  if (n < INT32_MIN || n > INT32_MAX) Fail(Where, "the integer is out of range");
  return static_cast<std::int32_t>(n);
}

bool BoolOf(const Json& V, const std::string& Where) {
  if (V.Kind != TKind::Boolean) Fail(Where, "true or false is expected");
  return V.Bool;
}

std::string StringOf(const Json& V, const std::string& Where) {
  if (V.Kind != TKind::String) Fail(Where, "a string is expected");
  return V.String;
}

// A name a description may give a value, and the value it stands for.
struct TNamedValue {
  // Not explicit, so that callers can write a table row as a plain pair such as {"fpFixed", 2}.
  // Enumerators and integers both pass through the cast, which lets one table type serve them all.
  template <class E>
  constexpr TNamedValue(const char* AName, E AValue) : Name(AName), Value(static_cast<std::uint32_t>(AValue)) {}
  const char* Name;
  std::uint32_t Value;
};

// The value V names, one of Names. One body serves every kind of value, so
// that each enumeration does not bring its own copy of the search.
std::uint32_t NamedValue(const Json& V, const std::string& Where, std::initializer_list<TNamedValue> Names) {
  // A value that is no string fails here with its own message, so "unknown value" below always
  // quotes a name the description really holds.
  const std::string s = StringOf(V, Where);
  for (const TNamedValue& n : Names) {
    // Compares the text itself, case included: "clwhite" does not match "clWhite".
    if (s == n.Name) return n.Value;
  }
  Fail(Where, "unknown value \"" + s + "\"");
}

// Gives the number found its type back. E must be the type the table's values came from, since the
// cast checks nothing; a caller that only wants the name checked may drop the result.
template <class E>
E EnumOf(const Json& V, const std::string& Where, std::initializer_list<TNamedValue> Names) {
  return static_cast<E>(NamedValue(V, Where, Names));
}

// The union of the flags a list of names gives.
unsigned SetOf(const Json& V, const std::string& Where, std::initializer_list<TNamedValue> Names) {
  // An empty list passes and gives 0, no flags at all. A name given twice changes nothing, as the
  // flags are joined with OR.
  if (V.Kind != TKind::Array) Fail(Where, "a list is expected");
  unsigned set = 0;
  for (const Json& item : V.Items) set |= NamedValue(item, Where, Names);
  return set;
}

TColor ColorOf(const Json& V, const std::string& Where) {
  // An integer is taken as the colour's own number; a value of another kind must be one of the
  // names below, or EnumOf raises.
  if (V.Kind == TKind::Integer) return static_cast<TColor>(V.Integer);
  return EnumOf<TColor>(V, Where, {{"clWhite", clWhite}, {"clBlack", clBlack}, {"clNone", clNone},
                                   {"clDefault", 0x20000000}, {"clBtnFace", 0xF0F0F0}});
}

// Starts from a default FontSpec, so a key left out keeps that default. The result is a whole
// font: a caller that sets it replaces the earlier one and does not merge the two.
platform::FontSpec FontOf(const Json& V, const std::string& Where) {
  if (V.Kind != TKind::Object) Fail(Where, "an object is expected");
  platform::FontSpec font;
  for (const auto& [key, value] : V.Members) {
    // Extends the path by the inner key, so that an error names the exact place, such as
    // "Font.Height" after the component's name.
    const std::string where = Where + "." + key;
    if (key == "Name") {
      font.Name = StringOf(value, where);
    } else if (key == "Height") {
      font.Height = IntOf(value, where);
    } else if (key == "Color") {
      font.Color = ColorOf(value, where);
    } else if (key == "Style") {
      // One bit for each name, so that SetOf can join them: ["fsBold", "fsItalic"] gives 1 | 2 =
      // 3, and the two tests below then both hold.
      enum Style : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
      const unsigned style = SetOf(value, where, {{"fsBold", fsBold}, {"fsItalic", fsItalic},
                                                  {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}});
      font.Bold = (style & fsBold) != 0;
      font.Italic = (style & fsItalic) != 0;
    } else if (key == "Quality") {
      font.Quality = EnumOf<platform::FontQuality>(
          value, where, {{"fqDefault", platform::FontQuality::Default},
                         {"fqCleartypeNatural", platform::FontQuality::CleartypeNatural}});
    } else if (key == "CharSet") {
      // The text is UTF-8 whatever the description says; the value is checked only.
      EnumOf<int>(value, where, {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}});
    } else if (key == "Pitch") {
      // Checked only, as with CharSet: the result is dropped, and a name outside the three still
      // stops the loading.
      EnumOf<int>(value, where, {{"fpDefault", 0}, {"fpVariable", 1}, {"fpFixed", 2}});
    } else {
      Fail(where, "unknown property");
    }
  }
  return font;
}

// What reading a description needs besides the JSON: the form being built
// and where its pictures are found.
struct TLoad {
  // Both are references, so a TLoad must not outlive the call that made it; LoadDescription keeps
  // it on its stack and passes it down.
  TForm& Form;
  const TResourceLookup& Resources;
};

// Returns a view of the resource's bytes, not a copy: they belong to whatever the lookup took them
// from and must stay there while the view is used.
std::span<const std::uint8_t> PictureOf(const Json& V, const std::string& Where, const TResourceLookup& Resources) {
  const std::string name = StringOf(V, Where);
  // A lookup that was never set counts as one that finds nothing, so a description naming a
  // picture fails with "not found" instead of calling an empty function.
  const auto data = Resources ? Resources(name) : std::nullopt;
  if (!data) Fail(Where, "picture resource \"" + name + "\" not found");
  return *data;
}

// Properties every control has. True when Key was one of them.
bool SetControlProperty(TControl& C, const std::string& Key, const Json& V, const std::string& Where) {
  // A known key with a bad value raises; it does not return false. False therefore means just that
  // the key is not one of these, and the caller decides whether that is an error.
  if (Key == "Left") {
    C.SetLeft(IntOf(V, Where));
  } else if (Key == "Top") {
    C.SetTop(IntOf(V, Where));
  } else if (Key == "Width") {
    C.SetWidth(IntOf(V, Where));
  } else if (Key == "Height") {
    C.SetHeight(IntOf(V, Where));
  } else if (Key == "Visible") {
    C.SetVisible(BoolOf(V, Where));
  } else if (Key == "Enabled") {
    C.SetEnabled(BoolOf(V, Where));
  } else if (Key == "Anchors") {
    // Sets the complete set of anchors at once: a side missing from the list is not anchored, and
    // an empty list passes 0.
    C.SetAnchors(SetOf(V, Where, {{"akLeft", akLeft}, {"akTop", akTop}, {"akRight", akRight},
                                  {"akBottom", akBottom}}));
  } else if (Key == "Align") {
    C.SetAlign(EnumOf<TAlign>(V, Where, {{"alNone", TAlign::alNone}, {"alClient", TAlign::alClient}}));
  } else {
    // Neither the value nor the control has been touched at this point, so the caller can still
    // try the key as one of its own.
    return false;
  }
  return true;
}

// Finds a handler by the name in V. The form must know its handlers before LoadDescription runs,
// since a name it cannot find stops the loading at once rather than leaving the event unset.
const TNotifyEvent& HandlerOf(const TForm& Form, const Json& V, const std::string& Where) {
  const std::string name = StringOf(V, Where);
  const TNotifyEvent* handler = Form.FindHandler(name);
  if (handler == nullptr) Fail(Where, std::string(Form.ClassName()) + " has no handler \"" + name + "\"");
  return *handler;
}

void SetImageProperty(const TLoad& Load, TImage& C, const std::string& Key, const Json& V,
                      const std::string& Where) {
  // The common properties are tried first, and the image's own follow. For an image the order does
  // not matter; SetLabelProperty has to do it the other way round.
  if (SetControlProperty(C, Key, V, Where)) return;
  if (Key == "Stretch") {
    C.SetStretch(BoolOf(V, Where));
  } else if (Key == "Proportional") {
    C.SetProportional(BoolOf(V, Where));
  } else if (Key == "Center") {
    C.SetCenter(BoolOf(V, Where));
  } else if (Key == "AntialiasingMode") {
    // Three names for a yes or no: only amOn, numbered 1, turns smoothing on, while amDontCare and
    // amOff both turn it off.
    C.SetSmooth(EnumOf<int>(V, Where, {{"amDontCare", 0}, {"amOn", 1}, {"amOff", 2}}) == 1);
  } else if (Key == "Picture") {
    C.SetPictureBytes(PictureOf(V, Where, Load.Resources));
  } else {
    Fail(Where, "unknown property");
  }
}

// The label is held from its making to the end of its properties (see
// TLabel::HoldSize): it is sized to its text before a property of its place,
// which keeps distances from its bounds, and once at the end.
void SetLabelProperty(const TLoad&, TLabel& C, const std::string& Key, const Json& V, const std::string& Where) {
  if (Key == "Caption") {
    C.SetCaption(StringOf(V, Where));
  } else if (Key == "Alignment") {
    C.SetAlignment(EnumOf<TAlignment>(V, Where, {{"taLeftJustify", TAlignment::taLeftJustify},
                                                 {"taRightJustify", TAlignment::taRightJustify},
                                                 {"taCenter", TAlignment::taCenter}}));
  } else if (Key == "Layout") {
    C.SetLayout(EnumOf<TTextLayout>(V, Where, {{"tlTop", TTextLayout::tlTop}, {"tlCenter", TTextLayout::tlCenter},
                                               {"tlBottom", TTextLayout::tlBottom}}));
  } else if (Key == "Font") {
    C.SetFont(FontOf(V, Where));
  } else if (Key == "AutoSize") {
    C.SetAutoSize(BoolOf(V, Where));
  } else if (Key == "Transparent") {
    C.Transparent = BoolOf(V, Where);
  } else if (Key == "ParentFont" || Key == "ParentColor") {
    // Fonts and colours are the label's own here; the flags are checked only.
    BoolOf(V, Where);
  } else {
    // Must come before SetControlProperty, whose place setters work from the label's current
    // bounds. The size reflects just the properties already read, so a Caption written after Left
    // or Anchors counts only in the final sizing. Put new properties of the label's own above this
    // branch, or they will trigger a sizing too.
    C.SizeNow();
    if (!SetControlProperty(C, Key, V, Where)) Fail(Where, "unknown property");
  }
}

void SetTimerProperty(const TLoad& Load, TTimer& C, const std::string& Key, const Json& V, const std::string& Where) {
  if (Key == "Interval") {
    const std::int32_t interval = IntOf(V, Where);
    // Has to precede the cast to unsigned, which would turn -1 into an interval of 4294967295.
    if (interval < 0) Fail(Where, "the interval cannot be negative");
    C.SetInterval(static_cast<std::uint32_t>(interval));
  } else if (Key == "Enabled") {
    C.SetEnabled(BoolOf(V, Where));
  } else if (Key == "OnTimer") {
    C.OnTimer = HandlerOf(Load.Form, V, Where);
  } else {
    Fail(Where, "unknown property");
  }
}

void SetProcessProperty(const TLoad&, TProcess& C, const std::string& Key, const Json& V,
                        const std::string& Where) {
  if (Key == "Active") {
    // False is accepted and changes nothing, so a description may state the default; true is
    // refused.
    if (BoolOf(V, Where)) Fail(Where, "a process cannot start while the form is built");
  } else if (Key == "Options") {
    C.Options = SetOf(V, Where, {{"poRunSuspended", poRunSuspended}, {"poWaitOnExit", poWaitOnExit},
                                 {"poUsePipes", poUsePipes}, {"poStderrToOutPut", poStderrToOutPut},
                                 {"poNoConsole", poNoConsole}, {"poNewConsole", poNewConsole},
                                 {"poDefaultErrorMode", poDefaultErrorMode},
                                 {"poNewProcessGroup", poNewProcessGroup}});
  } else if (Key == "Priority") {
    C.Priority = EnumOf<TProcessPriority>(V, Where, {{"ppHigh", TProcessPriority::ppHigh},
                                                     {"ppIdle", TProcessPriority::ppIdle},
                                                     {"ppNormal", TProcessPriority::ppNormal},
                                                     {"ppRealTime", TProcessPriority::ppRealTime}});
  } else if (Key == "ShowWindow") {
    using S = TShowWindowOptions;
    C.ShowWindow = EnumOf<S>(V, Where, {{"swoNone", S::swoNone}, {"swoHIDE", S::swoHIDE}, {"swoMaximize", S::swoMaximize},
                                        {"swoMinimize", S::swoMinimize}, {"swoRestore", S::swoRestore},
                                        {"swoShow", S::swoShow}, {"swoShowDefault", S::swoShowDefault},
                                        {"swoShowMaximized", S::swoShowMaximized},
                                        {"swoShowMinimized", S::swoShowMinimized},
                                        {"swoshowMinNOActive", S::swoshowMinNOActive}, {"swoShowNA", S::swoShowNA},
                                        {"swoShowNoActivate", S::swoShowNoActivate},
                                        {"swoShowNormal", S::swoShowNormal}});
  } else if (Key == "StartupOptions") {
    // The list must be present as a list, but empty: any entry is refused, whether or not it names
    // a real option.
    if (V.Kind != TKind::Array || !V.Items.empty()) Fail(Where, "only an empty list is supported");
  } else if (Key == "WindowLeft" || Key == "WindowTop" || Key == "WindowWidth" || Key == "WindowHeight" ||
             Key == "WindowColumns" || Key == "WindowRows" || Key == "FillAttribute") {
    // Positions, sizes and console attributes take effect only with startup
    // options, which are not supported; only their defaults are accepted.
    if (IntOf(V, Where) != 0) Fail(Where, "only 0 is supported");
  } else {
    Fail(Where, "unknown property");
  }
}

void SetFormProperty(TForm& Form, const std::string& Key, const Json& V, const std::string& Where) {
  if (Key == "Left") {
    Form.SetLeft(IntOf(V, Where));
  } else if (Key == "Top") {
    Form.SetTop(IntOf(V, Where));
  } else if (Key == "Width" || Key == "ClientWidth") {
    // Both keys go to the same setter, as the forms accepted here have no border to tell the two
    // widths apart. If a description gives both, the one written later wins.
    Form.SetWidth(IntOf(V, Where));
  } else if (Key == "Height" || Key == "ClientHeight") {
    Form.SetHeight(IntOf(V, Where));
  } else if (Key == "Caption") {
    Form.Caption = StringOf(V, Where);
  } else if (Key == "Color") {
    Form.SetColor(ColorOf(V, Where));
  } else if (Key == "BorderStyle") {
    using B = TBorderStyle;
    // The other styles are listed although the next line refuses them, so that a real style and a
    // misspelt one get different messages.
    Form.BorderStyle = EnumOf<B>(V, Where, {{"bsNone", B::bsNone}, {"bsSingle", B::bsSingle},
                                            {"bsSizeable", B::bsSizeable}, {"bsDialog", B::bsDialog},
                                            {"bsToolWindow", B::bsToolWindow}, {"bsSizeToolWin", B::bsSizeToolWin}});
    if (Form.BorderStyle != B::bsNone) Fail(Where, "only forms without a border are supported");
  } else if (Key == "BorderIcons") {
    // Bits private to this branch, joined by SetOf: ["biSystemMenu", "biHelp"] gives 1 | 8 = 9.
    // Code that reads BorderIcons must use the same numbers.
    enum Icon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
    Form.BorderIcons = SetOf(V, Where, {{"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize},
                                        {"biMaximize", biMaximize}, {"biHelp", biHelp}});
  } else if (Key == "FormStyle") {
    Form.FormStyle = EnumOf<TFormStyle>(V, Where, {{"fsNormal", TFormStyle::fsNormal},
                                                   {"fsStayOnTop", TFormStyle::fsStayOnTop}});
  } else if (Key == "ShowInTaskBar") {
    Form.ShowInTaskBar = EnumOf<TShowInTaskbar>(V, Where, {{"stDefault", TShowInTaskbar::stDefault},
                                                           {"stAlways", TShowInTaskbar::stAlways},
                                                           {"stNever", TShowInTaskbar::stNever}});
  } else if (Key == "Position") {
    using P = TPosition;
    Form.Position = EnumOf<P>(V, Where, {{"poDesigned", P::poDesigned}, {"poDefault", P::poDefault},
                                         {"poScreenCenter", P::poScreenCenter},
                                         {"poDesktopCenter", P::poDesktopCenter},
                                         {"poMainFormCenter", P::poMainFormCenter}});
  } else if (Key == "DefaultMonitor") {
    using D = TDefaultMonitor;
    Form.DefaultMonitor = EnumOf<D>(V, Where, {{"dmDesktop", D::dmDesktop}, {"dmPrimary", D::dmPrimary},
                                               {"dmMainForm", D::dmMainForm}, {"dmActiveForm", D::dmActiveForm}});
  } else if (Key == "OnCreate") {
    Form.OnCreate = HandlerOf(Form, V, Where);
  } else if (Key == "OnShow") {
    Form.OnShow = HandlerOf(Form, V, Where);
  } else if (Key == "OnDestroy") {
    Form.OnDestroy = HandlerOf(Form, V, Where);
  } else {
    Fail(Where, "unknown property");
  }
}

// The place as Left, Top, Width and Height, in any order.
void SetDesignAreaProperty(const TLoad&, TDesignArea& C, const std::string& Key, const Json& V,
                           const std::string& Where) {
  // Reads V as a size. It is a lambda called from the Width and Height branches alone, because
  // reading V up front would reject a colour name or a negative Left.
  const auto size = [&] {
    const std::int32_t n = IntOf(V, Where);
    if (n < 0) Fail(Where, "a size cannot be negative");
    return n;
  };
  TRect& r = C.Bounds;
  if (Key == "Left") {
    // The rectangle stores edges, so the width is saved before Left moves and Right is then
    // carried along. With Width 200 written first, the edges are 0 and 200; Left 40 makes them 40
    // and 240. With Left first they are 40 and 40, and Width 200 again gives 40 and 240.
    const std::int32_t width = r.Width();
    r.Left = IntOf(V, Where);
    r.Right = r.Left + width;
  } else if (Key == "Top") {
    // The same for the vertical edges: without the saved height, a Top written after Height would
    // shrink or stretch the area.
    const std::int32_t height = r.Height();
    r.Top = IntOf(V, Where);
    r.Bottom = r.Top + height;
  } else if (Key == "Width") {
    // Measured from the present Left; a Left that comes later moves both edges and keeps this
    // width.
    r.Right = r.Left + size();
  } else if (Key == "Height") {
    r.Bottom = r.Top + size();
  } else if (Key == "Color") {
    C.Color = ColorOf(V, Where);
  } else if (Key == "TrackColor") {
    C.TrackColor = ColorOf(V, Where);
  } else {
    Fail(Where, "unknown property");
  }
}

// One kind of component a description may name: its class name, how it is
// made, how its properties are set (the component is of the row's class),
// and how it sizes itself once all its properties are set (nullptr: it
// does not).
struct TComponentKind {
  // Compared with the description's "Class" by FindKind, so each row needs a name of its own: of
  // two equal ones the first would win.
  const char* ClassName;
  std::unique_ptr<TComponent> (*Make)();
  void (*SetProperty)(const TLoad& Load, TComponent& C, const std::string& Key, const Json& V,
                      const std::string& Where);
  // Called once by ReadComponent after the last property, and also when the component has no
  // properties at all.
  void (*SizeItself)(TComponent& C);
};

// Makes a T and hands it over as a TComponent, which gives every class a factory of the one
// signature the table stores.
template <class T>
std::unique_ptr<TComponent> Make() {
  return std::make_unique<T>();
}

// Wraps a setter written for T in the signature the table stores. The cast is unchecked: it holds
// because ReadComponent takes Make and SetProperty from the same row, so a row must name the same
// class in both.
template <class T, void (*Set)(const TLoad&, T&, const std::string&, const Json&, const std::string&)>
void SetAs(const TLoad& Load, TComponent& C, const std::string& Key, const Json& V, const std::string& Where) {
  Set(Load, static_cast<T&>(C), Key, V, Where);
}

// Holds the label before any property can reach it. The hold is ended by ReleaseSize in the
// label's row of the table, so the two must stay paired.
std::unique_ptr<TComponent> MakeHeldLabel() {
  auto label = std::make_unique<TLabel>();
  label->HoldSize();
  return label;
}

// The complete list of classes a description may use. A new one needs a row here and a setter that
// calls Fail for keys it does not know.
const TComponentKind kComponentKinds[] = {
    {TImage::StaticClassName, Make<TImage>, SetAs<TImage, SetImageProperty>, nullptr},
    // Labels size themselves to their captions once everything is set.
    {TLabel::StaticClassName, MakeHeldLabel, SetAs<TLabel, SetLabelProperty>,
     [](TComponent& C) { static_cast<TLabel&>(C).ReleaseSize(); }},
    {TTimer::StaticClassName, Make<TTimer>, SetAs<TTimer, SetTimerProperty>, nullptr},
    {TProcess::StaticClassName, Make<TProcess>, SetAs<TProcess, SetProcessProperty>, nullptr},
    {TDesignArea::StaticClassName, Make<TDesignArea>, SetAs<TDesignArea, SetDesignAreaProperty>, nullptr},
};

// Returns a row of the static table, valid for the whole run, or nullptr for an unknown class;
// ReadComponent turns the latter into an error that names the component.
const TComponentKind* FindKind(const std::string& ClassName) {
  for (const TComponentKind& kind : kComponentKinds) {
    if (ClassName == kind.ClassName) return &kind;
  }
  return nullptr;
}

// The document, checked to be an object describing the form's class.
Json ReadDocument(std::span<const std::uint8_t> Data, const std::string& ClassName) {
  Json root;
  try {
    // The view carries its length, so the bytes need no terminating zero.
    root = json::ReadJsonDocument(std::string_view(reinterpret_cast<const char*>(Data.data()), Data.size()));
  } catch (const EJSONParserError& e) {
    // Turns the parser's exception into the loader's own, so that a syntax error reaches the
    // caller in the same form as a wrong property, with the class name in front.
    Fail(ClassName, e.Message());
  }
  if (root.Kind != TKind::Object) Fail(ClassName, "an object is expected");
  const Json* cls = root.Find("Class");
  // The order of the tests matters: a missing Class gives a null pointer, and the text means
  // something only when the kind is a string. All three cases end in the same message.
  if (cls == nullptr || cls->Kind != TKind::String || cls->String != ClassName) {
    Fail(ClassName, "the description is for another class");
  }
  return root;
}

// The form's name and properties.
void ReadFormProperties(const Json& Root, const TLoad& Load) {
  TForm& form = Load.Form;
  const std::string className = form.ClassName();
  // Read ahead of the properties, wherever it stands in the document, because the paths of their
  // errors begin with form.Name.
  if (const Json* name = Root.Find("Name")) form.Name = StringOf(*name, className + ".Name");
  if (const Json* props = Root.Find("Properties")) {
    if (props->Kind != TKind::Object) Fail(className, "Properties must be an object");
    for (const auto& [key, value] : props->Members) SetFormProperty(form, key, value, form.Name + "." + key);
  }
}

// One entry of the component list: made by its kind, added to the form, then
// given its properties in the order they are written.
void ReadComponent(const Json& Item, const TLoad& Load) {
  TForm& form = Load.Form;
  const std::string className = form.ClassName();
  if (Item.Kind != TKind::Object) Fail(className, "a component must be an object");
  // Passed to StringOf when Name or Class is absent, so that both lookups go through the same
  // check as a value that is present.
  const Json none;
  const Json* nameValue = Item.Find("Name");
  const std::string name = StringOf(nameValue ? *nameValue : none, className + " component name");
  const Json* classValue = Item.Find("Class");
  const std::string cls = StringOf(classValue ? *classValue : none, name + " class");
  // Names must be unique because FindComponent, and through it CheckBindings, tells components
  // apart by name alone. Checked before anything is made, so a duplicate adds nothing to the form.
  if (form.FindComponent(name) != nullptr) Fail(name, "the name is used twice");
  const TComponentKind* kind = FindKind(cls);
  if (kind == nullptr) Fail(name, "unknown class \"" + cls + "\"");
  std::unique_ptr<TComponent> made = kind->Make();
  made->Name = name;
  // Taken before the move below, which leaves the pointer empty. The object itself stays where it
  // is, so the reference remains good while the form holds the component.
  TComponent& component = *made;
  form.AddComponent(std::move(made));
  const Json* props = Item.Find("Properties");
  if (props != nullptr && props->Kind != TKind::Object) Fail(name, "Properties must be an object");
  if (props != nullptr) {
    for (const auto& [key, value] : props->Members) kind->SetProperty(Load, component, key, value, name + "." + key);
  }
  // Outside the test for properties on purpose: a label described without any was still made held
  // and has to be released.
  if (kind->SizeItself != nullptr) kind->SizeItself(component);
}

}  // namespace

// Builds the form in three steps: its own properties, then the components in the order of the
// list, then the check of the bindings. An error raises from wherever it is found, and what was
// set or added before it stays in the form.
void TForm::LoadDescription(std::span<const std::uint8_t> Data, const TResourceLookup& Resources) {
  const Json root = ReadDocument(Data, FClassName);
  const TLoad load{*this, Resources};
  ReadFormProperties(root, load);
  if (const Json* list = root.Find("Components")) {
    if (list->Kind != TKind::Array) Fail(FClassName, "Components must be a list");
    for (const Json& item : list->Items) ReadComponent(item, load);
  }
  // Comes last because a binding may name any component, whatever its position in the list. It
  // also runs when the description has no "Components", so a form with bindings then fails here.
  CheckBindings();
}

// Ties the form's declared fields to the components just read. It goes through the bindings, not
// the components, so a description may hold extra components that no field refers to, but may not
// leave out a bound one.
void TForm::CheckBindings() {
  for (const FieldBinding& binding : FFieldBindings) {
    TComponent* component = FindComponent(binding.Name);
    if (component == nullptr) Fail(FClassName, "the component \"" + binding.Name + "\" is missing");
    // Assign answers false when the component is not of the class the field needs; the name alone
    // is not enough, since the description chooses the class.
    if (!binding.Assign(component)) Fail(binding.Name, "a " + binding.Class + " is expected");
  }
}

}  // namespace ksv
