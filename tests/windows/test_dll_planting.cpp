// No DLL planted beside the launcher is ever loaded. Windows looks for a DLL
// that is not one of its KnownDLLs in the program's own folder before the
// system folder, both for the import table and for LoadLibrary by name, and
// a launcher often sits in a folder that others can write to.
//
// Under Wine a DLL beside the program is loaded only when its name is set to
// "native first", which is Windows' order. Wine reads WINEDLLOVERRIDES from
// the environment it was started with, not from the one a Windows parent
// passes on, so each run here sets the override in the registry for the
// launcher's executable name only (AppDefaults\ksvloader.exe), and removes
// it afterwards. A control program that loads the same name naively shows
// that the planted DLL would run if asked for.
//
// The names come from the built executable itself, so a new import or a new
// run-time load is covered without editing this test: every DLL in its import
// tables and every DLL name among its strings (LoadSystemLibrary(L"...dll")),
// plus a few that system DLLs load by themselves. A name among the strings is
// taken as the longest one the system folder has (a wide string right after
// an 8-bit one reads as "abcrypt.dll").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cwchar>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher_e2e.h"
#include "win_test_util.h"

using namespace ksv::wintest;

namespace {

// Windows maps these from the system folder whatever lies beside a program
// (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs, Windows 7
// to 11; a name is listed only if every one of those versions has it), so
// the launcher may import them. Planting them proves nothing: Wine does not
// keep that list and would load a planted one that then lacks the exports.
const std::set<std::string> kKnownDlls = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",  "difxapi.dll", "gdi32.dll",
    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",  "msvcrt.dll",  "normaliz.dll",
    "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shell32.dll",  "shlwapi.dll",  "user32.dll",   "wldap32.dll",  "ws2_32.dll",
};

// Loaded at run time by name where our strings may not show it: the display
// scale functions (shcore), and helpers that system DLLs load into a windowed
// process by themselves (themes, the desktop compositor, CNG's base).
// SetDefaultDllDirectories covers those loads too; planting them shows it
// (without it, Wine's user32 loads a planted uxtheme.dll).
const char* const kRunTimeExtras[] = {"shcore.dll", "uxtheme.dll", "dwmapi.dll", "cryptbase.dll"};

// Not planted, with the reason:
//   version.dll  Wine's own user32 imports it, so under Wine it is loaded
//                before any code of a program runs, whatever the program
//                does; Windows' user32 does not import it. The launcher never
//                uses it.
const std::set<std::string> kNotTestableUnderWine = {"version.dll"};

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); });
  return Text;
}

std::vector<std::uint8_t> ReadBytes(const std::wstring& Path) {
  const std::string text = ReadFileText(Path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// ---- the executable's import tables --------------------------------------------------

// A PE image read from its file: headers and sections, with RVAs mapped to
// file offsets. Every read is bounds-checked; a malformed file gives nullopt.
class TPeFile {
 public:
  explicit TPeFile(std::vector<std::uint8_t> Bytes) : FBytes(std::move(Bytes)) {}

  // The names of the DLLs in the import table and the delay-load table.
  std::optional<std::vector<std::string>> ImportedDlls() const {
    const auto dos = Read<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
    const std::size_t nt = static_cast<std::size_t>(dos->e_lfanew);
    const auto signature = Read<DWORD>(nt);
    const auto file = Read<IMAGE_FILE_HEADER>(nt + 4);
    if (!signature || *signature != IMAGE_NT_SIGNATURE || !file) return std::nullopt;
    const std::size_t optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
    const auto magic = Read<WORD>(optional);
    if (!magic) return std::nullopt;
    IMAGE_DATA_DIRECTORY imports{};
    IMAGE_DATA_DIRECTORY delayed{};
    if (*magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      const auto h = Read<IMAGE_OPTIONAL_HEADER64>(optional);
      if (!h) return std::nullopt;
      imports = h->DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
      delayed = h->DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    } else if (*magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      const auto h = Read<IMAGE_OPTIONAL_HEADER32>(optional);
      if (!h) return std::nullopt;
      imports = h->DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
      delayed = h->DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    } else {
      return std::nullopt;
    }
    const std::size_t sections = optional + file->SizeOfOptionalHeader;
    for (WORD i = 0; i < file->NumberOfSections; ++i) {
      const auto s = Read<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (!s) return std::nullopt;
      FSections.push_back(*s);
    }

    std::vector<std::string> names;
    if (imports.VirtualAddress != 0 &&
        !Names<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress, names,
                                        [](const IMAGE_IMPORT_DESCRIPTOR& D) { return D.Name; }))
      return std::nullopt;
    if (delayed.VirtualAddress != 0 &&
        !Names<IMAGE_DELAYLOAD_DESCRIPTOR>(delayed.VirtualAddress, names,
                                           [](const IMAGE_DELAYLOAD_DESCRIPTOR& D) { return D.DllNameRVA; }))
      return std::nullopt;
    return names;
  }

 private:
  template <typename T>
  std::optional<T> Read(std::size_t Offset) const {
    if (Offset > FBytes.size() || FBytes.size() - Offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, FBytes.data() + Offset, sizeof(T));
    return value;
  }

  std::optional<std::size_t> OffsetOf(DWORD Rva) const {
    for (const IMAGE_SECTION_HEADER& s : FSections) {
      const DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (Rva >= s.VirtualAddress && Rva - s.VirtualAddress < size) {
        const std::size_t offset = std::size_t{s.PointerToRawData} + (Rva - s.VirtualAddress);
        if (offset < FBytes.size()) return offset;
      }
    }
    return std::nullopt;
  }

  // Descriptors end with an all-zero entry; each names its DLL by RVA.
  template <typename Descriptor, typename NameRva>
  bool Names(DWORD Rva, std::vector<std::string>& Out, NameRva GetName) const {
    const auto start = OffsetOf(Rva);
    if (!start) return false;
    for (std::size_t at = *start;; at += sizeof(Descriptor)) {
      const auto d = Read<Descriptor>(at);
      if (!d) return false;
      if (GetName(*d) == 0) return true;
      const auto name = OffsetOf(GetName(*d));
      if (!name) return false;
      const auto end = std::find(FBytes.begin() + static_cast<std::ptrdiff_t>(*name), FBytes.end(), 0);
      if (end == FBytes.end()) return false;
      Out.push_back(Lower(std::string(FBytes.begin() + static_cast<std::ptrdiff_t>(*name), end)));
    }
  }

  std::vector<std::uint8_t> FBytes;
  mutable std::vector<IMAGE_SECTION_HEADER> FSections;
};

// ---- DLL names among the executable's strings ----------------------------------------

bool NameChar(std::uint32_t C) { return (C < 128 && std::isalnum(static_cast<int>(C))) || C == '_' || C == '-'; }

// Every "<name>.dll" (any case) in the file, as 8-bit or as UTF-16LE text.
std::set<std::string> DllNamesInStrings(const std::vector<std::uint8_t>& Bytes) {
  std::set<std::string> found;
  for (const std::size_t width : {std::size_t{1}, std::size_t{2}}) {
    auto at = [&](std::size_t I) -> std::uint32_t {
      return width == 1 ? Bytes[I] : static_cast<std::uint32_t>(Bytes[I] | (Bytes[I + 1] << 8));
    };
    for (std::size_t i = 0; i + 4 * width <= Bytes.size(); ++i) {
      if (at(i) != '.' || std::tolower(static_cast<int>(at(i + width))) != 'd' ||
          std::tolower(static_cast<int>(at(i + 2 * width))) != 'l' ||
          std::tolower(static_cast<int>(at(i + 3 * width))) != 'l')
        continue;
      if (i + 4 * width + width <= Bytes.size() && NameChar(at(i + 4 * width))) continue;  // ".dll" inside a word
      std::string name;
      for (std::size_t j = i; j >= width && NameChar(at(j - width)) && name.size() < 64; j -= width)
        name.insert(name.begin(), static_cast<char>(at(j - width)));
      if (!name.empty()) found.insert(Lower(name) + ".dll");
    }
  }
  return found;
}

// The longest tail of Name ("abcrypt.dll": itself, "bcrypt.dll", ...) that
// the system folder has; nullopt when none has.
std::optional<std::string> SystemDllAmongTails(const std::string& Name) {
  static const std::wstring system = [] {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, n < MAX_PATH ? n : 0) + L"\\";
  }();
  for (std::size_t start = 0; start + 4 < Name.size(); ++start) {
    const std::string tail = Name.substr(start);
    if (FileExists(system + Widen(tail))) return tail;
  }
  return std::nullopt;
}

// ---- the planted DLL and a run --------------------------------------------------------

std::wstring LauncherToInspect() { return BinDir() + L"ksvloader.exe"; }

// Wine's load order for one DLL name, native (beside the program) first, for
// the processes of one executable name; removed again on destruction.
class TNativeFirst {
 public:
  TNativeFirst(const std::wstring& Program, const std::string& Dll)
      : FKey(L"Software\\Wine\\AppDefaults\\" + Program + L"\\DllOverrides"),
        FName(Widen(Dll.substr(0, Dll.size() - 4))) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, FKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot create " << Narrow(FKey);
      return;
    }
    const std::wstring value = L"native,builtin";
    EXPECT_EQ(RegSetValueExW(key, FName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ~TNativeFirst() { RegDeleteKeyValueW(HKEY_CURRENT_USER, FKey.c_str(), FName.c_str()); }
  TNativeFirst(const TNativeFirst&) = delete;
  TNativeFirst& operator=(const TNativeFirst&) = delete;

 private:
  std::wstring FKey;
  std::wstring FName;
};

// The planted DLL under Dll's name in Folder; the path of its mark.
std::wstring Plant(const std::wstring& Folder, const std::string& Dll) {
  EXPECT_TRUE(CopyFileW((BinDir() + L"planted.dll").c_str(), (Folder + Widen(Dll)).c_str(), FALSE));
  return Folder + Widen(Dll) + L".ran";
}

// The program that loaded the planted DLL, from its mark (UTF-16).
std::string MarkText(const std::wstring& Mark) {
  const std::string bytes = ReadFileText(Mark);
  std::wstring text(bytes.size() / 2, L'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  return Narrow(text);
}

std::vector<std::string> ImportsOf(const std::wstring& Exe) {
  const auto names = TPeFile(ReadBytes(Exe)).ImportedDlls();
  EXPECT_TRUE(names.has_value()) << "cannot read the import tables of " << Narrow(Exe);
  return names.value_or(std::vector<std::string>{});
}

// The names to plant: everything the launcher imports or names, and the
// extras, less the KnownDLLs.
std::vector<std::string> NamesToPlant() {
  std::set<std::string> names;
  for (const std::string& found : DllNamesInStrings(ReadBytes(LauncherToInspect())))
    if (const auto name = SystemDllAmongTails(found)) names.insert(*name);
  for (const std::string& name : ImportsOf(LauncherToInspect())) names.insert(name);
  for (const char* name : kRunTimeExtras) names.insert(name);
  std::vector<std::string> plant;
  for (const std::string& name : names)
    if (kKnownDlls.count(name) == 0 && kNotTestableUnderWine.count(name) == 0) plant.push_back(name);
  return plant;
}

// ---- the tests --------------------------------------------------------------------------

TEST(DllImports, ImportTablesListOnlyKnownDlls) {
  for (const std::wstring& exe : {LauncherToInspect(), BinDir() + L"ksvloader_for_fake.exe"}) {
    SCOPED_TRACE(Narrow(exe));
    const std::vector<std::string> imports = ImportsOf(exe);
    std::string list;
    for (const std::string& name : imports) list += " " + name;
    std::printf("[ imports ] %s:%s\n", Narrow(exe.substr(exe.find_last_of(L"\\/") + 1)).c_str(), list.c_str());
    ASSERT_FALSE(imports.empty());
    EXPECT_NE(std::find(imports.begin(), imports.end(), "kernel32.dll"), imports.end());
    for (const std::string& name : imports)
      EXPECT_EQ(kKnownDlls.count(name), 1u) << name << " is imported but is not a KnownDLL: load it at run time "
                                            << "with LoadSystemLibrary instead";
  }
}

// The string scan finds the run-time loads: the launcher hashes the product
// with CNG, whose DLL it loads by name.
TEST(DllImports, RunTimeLoadsAreFoundInTheExecutable) {
  const std::set<std::string> names = DllNamesInStrings(ReadBytes(LauncherToInspect()));
  EXPECT_EQ(names.count("bcrypt.dll"), 1u);
  // And the scan reads names, not fragments of them.
  EXPECT_EQ(DllNamesInStrings({'x', '.', 'D', 'l', 'L', 0, 0, 0,   'a', 0,   '.', 0,  'd',
                               0,   'l', 0,   'l', 0,   0, 0, '.', 'd', 'l', 'l', 'x'}),
            (std::set<std::string>{"x.dll", "a.dll"}));
  EXPECT_EQ(SystemDllAmongTails("abcrypt.dll"), "bcrypt.dll");
  EXPECT_EQ(SystemDllAmongTails("kernel32.dll"), "kernel32.dll");
  EXPECT_EQ(SystemDllAmongTails("nosuchthing.dll"), std::nullopt);
}

// One case per name to plant, each in a folder of its own.
class PlantedDll : public Launcher, public ::testing::WithParamInterface<std::string> {};

TEST_P(PlantedDll, NeverRunsInTheLauncher) {
  const std::string dll = GetParam();

  // The control: the planted DLL does run in a program that loads it with a
  // plain LoadLibraryW, so its absence below is the launcher's doing.
  {
    TTempDir folder(L"control");
    const std::wstring mark = Plant(folder.Path(), dll);
    ASSERT_TRUE(
        CopyFileW((BinDir() + L"ksv_naive_loader.exe").c_str(), (folder.Path() + L"loader.exe").c_str(), FALSE));
    const TNativeFirst order(L"loader.exe", dll);
    TChild loader;
    {
      TScopedEnv env({{L"KSV_LOAD_NAME", Widen(dll)}});
      ASSERT_TRUE(loader.Start(folder.Path() + L"loader.exe", L""));
    }
    ASSERT_EQ(loader.Wait(30000), 77) << "the planted " << dll << " did not run in the control program";
    ASSERT_TRUE(FileExists(mark));
  }

  Layout(L"plant");
  const std::wstring mark = Plant(Dir->Path(), dll);
  const TNativeFirst order(L"ksvloader.exe", dll);
  // The product lives long enough for the launcher to see its window even
  // on a busy machine; one that ended unseen would be reported in a box.
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_LIFETIME_MS", L"2000"}});
  bool shown = false;
  WaitFor(
      [&] {
        const HWND splash = Splash();
        shown = splash != nullptr && IsWindowVisible(splash);
        return shown || !Run.Running();
      },
      40000);
  const int exitCode = Run.Wait(60000);
  if (exitCode == -1)
    if (const HWND box = WaitBox(Run, 0)) ADD_FAILURE() << "the launcher shows: " << Narrow(BoxText(box));
  const bool ran = FileExists(mark);
  const bool started = FileExists(Info());
  std::printf("[ planted ] %-16s control: ran; launcher: %s, exit %d, splash %s, product %s\n", dll.c_str(),
              ran ? "RAN IT" : "did not run it", exitCode, shown ? "shown" : "NOT SHOWN",
              started ? "started" : "NOT STARTED");
  EXPECT_FALSE(ran) << "the planted " << dll << " ran in " << MarkText(mark);
  EXPECT_TRUE(shown) << "no splash";
  EXPECT_TRUE(started) << "the product was not started";
  EXPECT_EQ(exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedDll, ::testing::ValuesIn(NamesToPlant()), [](const auto& Info) {
  std::string name = Info.param;
  std::replace_if(
      name.begin(), name.end(), [](char C) { return !std::isalnum(static_cast<unsigned char>(C)); }, '_');
  return name;
});

}  // namespace
