// Small owners for the system's handles, so that every handle is given back
// exactly once, also when an exception passes: kernel handles (processes,
// threads, files, mutexes), a held mutex, a global atom, device contexts,
// GDI objects and their selection, a held slim lock, and memory from
// LocalAlloc. Header-only, so that test programs built without the backend
// library can use them too.
#pragma once

#include <windows.h>

#include <utility>

namespace ksv::win32 {

// Owns a kernel handle. Both null and INVALID_HANDLE_VALUE mean "none", since
// the system's functions use either to report failure.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE Handle) : FHandle(Handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& Other) noexcept : FHandle(Other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }
  // Closes the handle held, if any, and holds Handle instead.
  void Reset(HANDLE Handle = nullptr) {
    if (Valid()) CloseHandle(FHandle);
    FHandle = Handle;
  }
  // Lets the handle go without closing it.
  HANDLE Release() { return std::exchange(FHandle, nullptr); }

 private:
  HANDLE FHandle = nullptr;
};

// A mutex this process owns: released, then closed.
class ScopedMutexOwnership {
 public:
  ScopedMutexOwnership() = default;
  explicit ScopedMutexOwnership(ScopedHandle Mutex) : FMutex(std::move(Mutex)) {}
  ~ScopedMutexOwnership() { Reset(); }
  ScopedMutexOwnership(ScopedMutexOwnership&& Other) noexcept = default;
  ScopedMutexOwnership& operator=(ScopedMutexOwnership&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FMutex = std::move(Other.FMutex);
    }
    return *this;
  }
  ScopedMutexOwnership(const ScopedMutexOwnership&) = delete;
  ScopedMutexOwnership& operator=(const ScopedMutexOwnership&) = delete;

  bool Owned() const { return FMutex.Valid(); }
  void Reset() {
    if (FMutex.Valid()) ReleaseMutex(FMutex.Get());
    FMutex.Reset();
  }

 private:
  ScopedHandle FMutex;
};

// A global atom this process added; deleted once.
class ScopedGlobalAtom {
 public:
  ScopedGlobalAtom() = default;
  explicit ScopedGlobalAtom(ATOM Atom) : FAtom(Atom) {}
  ~ScopedGlobalAtom() { Reset(); }
  ScopedGlobalAtom(ScopedGlobalAtom&& Other) noexcept : FAtom(std::exchange(Other.FAtom, ATOM{0})) {}
  ScopedGlobalAtom& operator=(ScopedGlobalAtom&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FAtom = std::exchange(Other.FAtom, ATOM{0});
    }
    return *this;
  }
  ScopedGlobalAtom(const ScopedGlobalAtom&) = delete;
  ScopedGlobalAtom& operator=(const ScopedGlobalAtom&) = delete;

  ATOM Get() const { return FAtom; }
  void Reset() {
    if (FAtom != 0) GlobalDeleteAtom(FAtom);
    FAtom = 0;
  }

 private:
  ATOM FAtom = 0;
};

// A device context from GetDC (of a window, or of the screen for a null
// window), given back with ReleaseDC.
class ScopedGetDC {
 public:
  explicit ScopedGetDC(HWND Window) : FWindow(Window), FDC(GetDC(Window)) {}
  ~ScopedGetDC() {
    if (FDC != nullptr) ReleaseDC(FWindow, FDC);
  }
  ScopedGetDC(const ScopedGetDC&) = delete;
  ScopedGetDC& operator=(const ScopedGetDC&) = delete;

  HDC Get() const { return FDC; }

 private:
  HWND FWindow;
  HDC FDC;
};

// A GDI object we created (a font, brush or bitmap): deleted at the end.
template <typename T>
class ScopedGdiObject {
 public:
  explicit ScopedGdiObject(T Object) : FObject(Object) {}
  ~ScopedGdiObject() {
    if (FObject != nullptr) DeleteObject(FObject);
  }
  ScopedGdiObject(const ScopedGdiObject&) = delete;
  ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;

  T Get() const { return FObject; }

 private:
  T FObject;
};

// A memory device context from CreateCompatibleDC: deleted at the end.
class ScopedMemoryDC {
 public:
  ScopedMemoryDC() : FDC(CreateCompatibleDC(nullptr)) {}
  ~ScopedMemoryDC() {
    if (FDC != nullptr) DeleteDC(FDC);
  }
  ScopedMemoryDC(const ScopedMemoryDC&) = delete;
  ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;

  HDC Get() const { return FDC; }

 private:
  HDC FDC;
};

// An object selected into a device context for a scope; the one it replaced
// is selected again at the end, so the object may then be deleted.
class ScopedSelection {
 public:
  ScopedSelection(HDC DC, HGDIOBJ Object) : FDC(DC), FOld(DC != nullptr && Object != nullptr ? SelectObject(DC, Object) : nullptr) {}
  ~ScopedSelection() {
    if (FOld != nullptr && FOld != HGDI_ERROR) SelectObject(FDC, FOld);
  }
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;

  bool Ok() const { return FOld != nullptr && FOld != HGDI_ERROR; }

 private:
  HDC FDC;
  HGDIOBJ FOld;
};

// A lock of the system's (a slim reader/writer lock, taken exclusively;
// it needs no clean-up) and its holder for a scope. In place of std::mutex,
// whose failure path throws std::system_error and brings the C++ runtime's
// error categories and their message tables into the launcher (about 8 KB).
class SlimLock {
 public:
  SlimLock() = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;

 private:
  friend class SlimLockHolder;
  SRWLOCK FLock = SRWLOCK_INIT;
};

class SlimLockHolder {
 public:
  explicit SlimLockHolder(SlimLock& Lock) : FLock(Lock.FLock) { AcquireSRWLockExclusive(&FLock); }
  ~SlimLockHolder() { ReleaseSRWLockExclusive(&FLock); }
  SlimLockHolder(const SlimLockHolder&) = delete;
  SlimLockHolder& operator=(const SlimLockHolder&) = delete;

 private:
  SRWLOCK& FLock;
};

// Memory the system allocated for us with LocalAlloc
// (FORMAT_MESSAGE_ALLOCATE_BUFFER, CommandLineToArgvW).
template <typename T>
class ScopedLocalMemory {
 public:
  ScopedLocalMemory() = default;
  ~ScopedLocalMemory() {
    if (FMemory != nullptr) LocalFree(FMemory);
  }
  ScopedLocalMemory(const ScopedLocalMemory&) = delete;
  ScopedLocalMemory& operator=(const ScopedLocalMemory&) = delete;

  T Get() const { return FMemory; }
  // Where the system writes the address it allocated.
  T* Receive() { return &FMemory; }

 private:
  T FMemory = nullptr;
};

}  // namespace ksv::win32
