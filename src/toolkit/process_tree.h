// Following a started program's tree by parent process ids, where the
// system gives no job to follow it by (a launcher that is itself in a job
// on Windows 7, which allows a process one job only; a program started with
// administrator rights, which no job of ours may hold). Each look at the
// tree takes a snapshot of the system's processes and adds those whose
// parent is in the tree. Process ids are reused, so two guards keep a
// stranger out: each process of the tree is held, so that its id names no
// other process while the tree knows it; and a process counts as a child
// only when it was created no earlier than its parent (a process whose
// parent id was the id of an earlier, ended process is older than the tree's
// holder of that id).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ksv::platform {

// One process of a snapshot of the system.
struct ProcessEntry {
  std::uint32_t Id = 0;
  std::uint32_t ParentId = 0;
};

// A process the tree holds.
class ITreeProcess {
 public:
  virtual ~ITreeProcess() = default;
  virtual bool Running() = 0;
  // When it was created, on the system's clock (FILETIME on Windows).
  virtual std::uint64_t CreatedAt() const = 0;
};

// What the tree asks of the system.
class ITreeSystem {
 public:
  virtual ~ITreeSystem() = default;
  // Holds the process Id when the system lets it; none when it has ended
  // or may not be asked.
  virtual std::unique_ptr<ITreeProcess> Open(std::uint32_t Id) = 0;
  // Every process of the system now; none when the system gives no snapshot.
  virtual std::optional<std::vector<ProcessEntry>> Snapshot() = 0;
  // A monotonic clock in milliseconds.
  virtual double NowMs() = 0;
};

class TParentIdTree {
 public:
  // A snapshot goes over every process of the system: at most one in this
  // time, as the launcher's looks at the product's windows come.
  static constexpr double SnapshotIntervalMs = 200;

  TParentIdTree(std::uint32_t RootId, std::unique_ptr<ITreeProcess> Root, std::unique_ptr<ITreeSystem> System);

  // One look at the tree: the running processes of the tree, the root first,
  // the others in the order they joined. Whether a process it holds runs is
  // asked at every look; a snapshot is taken when the last one is
  // SnapshotIntervalMs old, and always before the tree is found empty. A
  // process that had ended before a snapshot is let go after it: everything
  // it started is in that snapshot, or ended before it.
  std::vector<std::uint32_t> Look();

 private:
  struct TMember {
    std::uint32_t Id;
    std::uint64_t CreatedAt;
    std::unique_ptr<ITreeProcess> Process;
    bool Ended = false;
  };
  bool Knows(std::uint32_t Id) const;
  // Adds the snapshot's children of the members, and theirs, until none is left.
  void AddChildren(std::span<const ProcessEntry> Snapshot);

  std::vector<TMember> FMembers;
  std::unique_ptr<ITreeSystem> FSystem;
  std::optional<double> FLastSnapshotMs;
};

}  // namespace ksv::platform
