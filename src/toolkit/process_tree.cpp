#include "toolkit/process_tree.h"

#include <algorithm>
#include <utility>

namespace ksv::platform {

TParentIdTree::TParentIdTree(std::uint32_t RootId, std::unique_ptr<ITreeProcess> Root,
                             std::unique_ptr<ITreeSystem> System)
    : FSystem(std::move(System)) {
  if (Root) {
    const std::uint64_t created = Root->CreatedAt();
    FMembers.push_back(TMember{RootId, created, std::move(Root)});
  }
}

bool TParentIdTree::Knows(std::uint32_t Id) const {
  return std::any_of(FMembers.begin(), FMembers.end(), [Id](const TMember& M) { return M.Id == Id; });
}

void TParentIdTree::AddChildren(std::span<const ProcessEntry> Snapshot) {
  // Each pass looks for the children of the members known so far; a pass
  // that adds none ends it. A chain comes in whatever order the snapshot
  // lists it.
  for (bool added = true; added;) {
    added = false;
    for (const ProcessEntry& entry : Snapshot) {
      if (entry.Id == entry.ParentId || Knows(entry.Id)) continue;
      const auto parent = std::find_if(FMembers.begin(), FMembers.end(),
                                       [&](const TMember& M) { return M.Id == entry.ParentId; });
      if (parent == FMembers.end()) continue;
      const std::uint64_t parentCreated = parent->CreatedAt;
      std::unique_ptr<ITreeProcess> child = FSystem->Open(entry.Id);
      // Ended since the snapshot, or not ours to ask: not followed.
      if (!child) continue;
      const std::uint64_t created = child->CreatedAt();
      // Older than its parent: its parent id is that of an earlier process.
      if (created < parentCreated) continue;
      FMembers.push_back(TMember{entry.Id, created, std::move(child)});
      added = true;
    }
  }
}

std::vector<std::uint32_t> TParentIdTree::Look() {
  // Who has ended is asked before the snapshot, so that what an ended
  // process started before its end is in the snapshot.
  bool anyRunning = false;
  for (TMember& m : FMembers) {
    if (!m.Ended && !m.Process->Running()) m.Ended = true;
    anyRunning = anyRunning || !m.Ended;
  }
  const double now = FSystem->NowMs();
  const bool due = !FLastSnapshotMs || now - *FLastSnapshotMs >= SnapshotIntervalMs || now < *FLastSnapshotMs;
  // Nothing known runs: only a snapshot can tell whether the tree lives on.
  if ((due || !anyRunning) && !FMembers.empty()) {
    if (const std::optional<std::vector<ProcessEntry>> snapshot = FSystem->Snapshot()) {
      FLastSnapshotMs = now;
      AddChildren(*snapshot);
      std::erase_if(FMembers, [](const TMember& M) { return M.Ended; });
    }
  }
  std::vector<std::uint32_t> ids;
  for (const TMember& m : FMembers) {
    if (!m.Ended) ids.push_back(m.Id);
  }
  return ids;
}

}  // namespace ksv::platform
