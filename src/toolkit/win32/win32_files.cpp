// Processes and files of the Win32 backend: what CreateProcess is given for
// a start (the start itself is win32_process.cpp), the process helper, the
// module's file name, file kinds, held and whole-file reads, and the
// executable's own resources.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/errors.h"
#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"
#include "toolkit/win32/win32_processhelper.h"

namespace ksv::win32 {

using platform::FileKind;

namespace {

class Win32HeldFile final : public platform::IHeldFile {
 public:
  explicit Win32HeldFile(ScopedHandle File) : FFile(std::move(File)) {}

  std::size_t Read(std::uint8_t* Buffer, std::size_t Count) override {
    std::size_t total = 0;
    while (total < Count) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(Count - total, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(FFile.Get(), Buffer + total, want, &got, nullptr)) RaiseLastOSError("Read error");
      if (got == 0) break;
      total += got;
    }
    return total;
  }

 private:
  ScopedHandle FFile;
};

// The program's name as the first word of a command line: the system reads
// it up to the first blank, or between double quotes with no escapes. A name
// with a double quote (no file on Windows has one) stays as it is.
std::string QuoteProgram(const std::string& Program) {
  if (Program.find_first_of(" \t") != std::string::npos && Program.find('"') == std::string::npos)
    return '"' + Program + '"';
  return Program;
}

// One argument as the C runtime's and CommandLineToArgvW's parsers read it
// back: quoted when empty or holding a blank or a double quote; inside the
// quotes, a double quote and the backslashes before it (or before the
// closing quote) are escaped with backslashes.
std::string QuoteArgument(const std::string& Argument) {
  if (!Argument.empty() && Argument.find_first_of(" \t\n\v\"") == std::string::npos) return Argument;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : Argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

std::string ArgumentsFor(const platform::ProcessStartInfo& Info) {
  std::string arguments;
  for (const std::string& argument : Info.Arguments) {
    if (!arguments.empty()) arguments += ' ';
    arguments += QuoteArgument(argument);
  }
  return arguments;
}

std::string CommandLineFor(const platform::ProcessStartInfo& Info) {
  std::string line = QuoteProgram(Info.Program);
  if (!Info.Arguments.empty()) line += ' ' + ArgumentsFor(Info);
  return line;
}

DWORD CreationFlagsFor(const platform::ProcessStartInfo& Info) {
  DWORD flags = 0;
  switch (Info.Priority) {
    case platform::ProcessPriority::High: flags |= HIGH_PRIORITY_CLASS; break;
    case platform::ProcessPriority::Idle: flags |= IDLE_PRIORITY_CLASS; break;
    case platform::ProcessPriority::Normal: flags |= NORMAL_PRIORITY_CLASS; break;
    case platform::ProcessPriority::RealTime: flags |= REALTIME_PRIORITY_CLASS; break;
  }
  if (Info.DefaultErrorMode) flags |= CREATE_DEFAULT_ERROR_MODE;
  if (Info.NewConsole) flags |= CREATE_NEW_CONSOLE;
  if (Info.NoConsole) flags |= DETACHED_PROCESS;
  if (Info.NewProcessGroup) flags |= CREATE_NEW_PROCESS_GROUP;
  if (Info.Suspended) flags |= CREATE_SUSPENDED;
  return flags;
}

std::optional<WORD> ShowWindowFor(const platform::ProcessStartInfo& Info) {
  using platform::StartWindowState;
  switch (Info.WindowState) {
    case StartWindowState::System: return std::nullopt;
    case StartWindowState::Hide: return WORD{SW_HIDE};
    case StartWindowState::Maximize: return WORD{SW_MAXIMIZE};
    case StartWindowState::Minimize: return WORD{SW_MINIMIZE};
    case StartWindowState::Restore: return WORD{SW_RESTORE};
    case StartWindowState::Show: return WORD{SW_SHOW};
    case StartWindowState::ShowDefault: return WORD{SW_SHOWDEFAULT};
    case StartWindowState::ShowMaximized: return WORD{SW_SHOWMAXIMIZED};
    case StartWindowState::ShowMinimized: return WORD{SW_SHOWMINIMIZED};
    case StartWindowState::ShowMinNoActive: return WORD{SW_SHOWMINNOACTIVE};
    case StartWindowState::ShowNA: return WORD{SW_SHOWNA};
    case StartWindowState::ShowNoActivate: return WORD{SW_SHOWNOACTIVATE};
    case StartWindowState::ShowNormal: return WORD{SW_SHOWNORMAL};
  }
  return std::nullopt;
}

std::unique_ptr<platform::TProcessHelperCore> NewProcessHelper(const std::string& MarkerName) {
  return std::make_unique<TProcessHelperWindows>(MarkerName);
}

std::string ModuleFileName() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) RaiseLastOSError("GetModuleFileName");
    if (n < buffer.size()) {
      buffer.resize(n);
      return Narrow(buffer);
    }
    // Truncated: a long path. Try again with more room.
    if (buffer.size() >= 32768 * 2) RaiseLastOSError("GetModuleFileName");
    buffer.resize(buffer.size() * 2);
  }
}

FileKind GetFileKind(const std::string& Path) {
  const DWORD attributes = GetFileAttributesW(Widen(Path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::File;
}

std::unique_ptr<platform::IHeldFile> OpenHeld(const std::string& Path) {
  // Others may read it, but neither write nor delete it while we hold it.
  ScopedHandle file(CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) throw EOSError(SystemMessage(GetLastError()));
  return std::make_unique<Win32HeldFile>(std::move(file));
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& Path) {
  const std::wstring path = Widen(Path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  // An editor, a sync client or the search indexer may hold the file open,
  // even for writing; reading it beside them is fine, as it is read once.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) RaiseLastOSError("CreateFile");
  Win32HeldFile held(std::move(file));
  std::vector<std::uint8_t> content;
  std::uint8_t block[65536];
  for (;;) {
    const std::size_t got = held.Read(block, sizeof block);
    content.insert(content.end(), block, block + got);
    if (got < sizeof block) break;
  }
  return content;
}

std::optional<std::span<const std::uint8_t>> ProgramResource(const std::string& Name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, Widen(Name).c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (info == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  // Resources stay mapped for the life of the program.
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), SizeofResource(module, info));
}

}  // namespace ksv::win32
