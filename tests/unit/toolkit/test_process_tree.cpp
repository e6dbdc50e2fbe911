// The tree of a started program followed by parent ids, against a played
// system: processes with ids, parent ids and creation times, snapshots that
// list those that run, and a clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/process_tree.h"

namespace ksv::platform {
namespace {

struct Proc {
  std::uint32_t Id;
  std::uint32_t ParentId;
  std::uint64_t Created;
  bool Running = true;
  bool Openable = true;
};

class PlayedSystem {
 public:
  std::vector<Proc> Procs;  // later entries with the same id are later processes
  double NowMs = 0;
  bool SnapshotsGiven = true;
  int Snapshots = 0;
  // The order in which a snapshot lists the running processes: as added, or reversed.
  bool Reversed = false;

  Proc& Add(std::uint32_t Id, std::uint32_t ParentId, std::uint64_t Created) {
    Procs.push_back({Id, ParentId, Created});
    return Procs.back();
  }
  // The process that runs under Id now (the latest of that id).
  Proc* Live(std::uint32_t Id) {
    for (auto it = Procs.rbegin(); it != Procs.rend(); ++it) {
      if (it->Id == Id && it->Running) return &*it;
    }
    return nullptr;
  }
  void End(std::uint32_t Id) {
    if (Proc* p = Live(Id)) p->Running = false;
  }

  class Held final : public ITreeProcess {
   public:
    Held(PlayedSystem& S, std::size_t Index) : FSystem(S), FIndex(Index) {}
    bool Running() override { return FSystem.Procs[FIndex].Running; }
    std::uint64_t CreatedAt() const override { return FSystem.Procs[FIndex].Created; }

   private:
    PlayedSystem& FSystem;
    std::size_t FIndex;
  };
  std::unique_ptr<ITreeProcess> Open(std::uint32_t Id) {
    Proc* p = Live(Id);
    if (p == nullptr || !p->Openable) return nullptr;
    return std::make_unique<Held>(*this, static_cast<std::size_t>(p - Procs.data()));
  }

  // The played system as the tree asks it.
  class Asked final : public ITreeSystem {
   public:
    explicit Asked(PlayedSystem& S) : FSystem(S) {}
    std::unique_ptr<ITreeProcess> Open(std::uint32_t Id) override { return FSystem.Open(Id); }
    std::optional<std::vector<ProcessEntry>> Snapshot() override {
      if (!FSystem.SnapshotsGiven) return std::nullopt;
      ++FSystem.Snapshots;
      std::vector<ProcessEntry> out;
      for (const Proc& p : FSystem.Procs) {
        if (p.Running) out.push_back({p.Id, p.ParentId});
      }
      if (FSystem.Reversed) std::reverse(out.begin(), out.end());
      return out;
    }
    double NowMs() override { return FSystem.NowMs; }

   private:
    PlayedSystem& FSystem;
  };
  TParentIdTree TreeOf(std::uint32_t Root) { return TParentIdTree(Root, Open(Root), std::make_unique<Asked>(*this)); }
  // Moves the clock past the snapshot interval.
  void Later() { NowMs += TParentIdTree::SnapshotIntervalMs; }
};

using Ids = std::vector<std::uint32_t>;

TEST(ParentIdTree, FindsAChainInOneSnapshotWhateverItsOrder) {
  for (const bool reversed : {false, true}) {
    PlayedSystem s;
    s.Reversed = reversed;
    s.Add(1, 0, 10);    // not ours
    s.Add(10, 1, 100);  // the started program
    s.Add(11, 1, 105);  // the launcher's sibling: not a child
    s.Add(20, 10, 110);
    s.Add(30, 20, 120);
    s.Add(31, 30, 130);
    s.Add(21, 10, 140);
    TParentIdTree tree = s.TreeOf(10);
    Ids found = tree.Look();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], 10u) << "the started program first";
    std::sort(found.begin() + 1, found.end());
    EXPECT_EQ(found, (Ids{10, 20, 21, 30, 31})) << (reversed ? "reversed" : "in order");
  }
}

// The stub case: the started program starts a copy and ends before the
// first look; the copy is its child still. Once a snapshot was taken after
// its end, the stub is let go.
TEST(ParentIdTree, FollowsTheCopyOfAStubThatEndedAndLetsTheStubGo) {
  PlayedSystem s;
  s.Add(10, 1, 100);
  TParentIdTree tree = s.TreeOf(10);
  s.Add(20, 10, 101);
  s.End(10);
  EXPECT_EQ(tree.Look(), (Ids{20}));
  EXPECT_EQ(s.Snapshots, 1);
  // The stub's id is now given to a stranger, and a process it starts has
  // the stub's id for its parent: the stub was let go, so it is no child.
  s.Later();
  s.Add(10, 1, 500);
  s.Add(40, 10, 510);
  EXPECT_EQ(tree.Look(), (Ids{20}));
  s.End(20);
  s.Later();
  EXPECT_TRUE(tree.Look().empty());
}

// Reused ids: a process whose parent id names a process of the tree but
// that is older than it was started by an earlier holder of that id, and
// so is what it starts. Created in the same instant counts.
TEST(ParentIdTree, AChildCountsOnlyWhenCreatedNoEarlierThanItsParent) {
  PlayedSystem s;
  s.Add(10, 1, 100);
  s.Add(50, 10, 90);   // older than 10
  s.Add(51, 50, 200);  // its child, younger than everything
  s.Add(20, 10, 100);  // the same instant
  TParentIdTree tree = s.TreeOf(10);
  EXPECT_EQ(tree.Look(), (Ids{10, 20}));
}

// A process the system will not let us hold is not followed, and is asked
// again at the next snapshot.
TEST(ParentIdTree, AChildThatCannotBeOpenedIsAskedAgainLater) {
  PlayedSystem s;
  s.Add(10, 1, 100);
  Proc& child = s.Add(20, 10, 110);
  child.Openable = false;
  TParentIdTree tree = s.TreeOf(10);
  EXPECT_EQ(tree.Look(), (Ids{10}));
  s.Procs[1].Openable = true;
  s.Later();
  EXPECT_EQ(tree.Look(), (Ids{10, 20}));
}

// Snapshots: at most one per interval while the tree runs; always one
// before it is found empty; and ended processes are kept while no snapshot
// can be had, so that what they started is found once one comes.
TEST(ParentIdTree, SnapshotsComeAtTheirIntervalAndBeforeTheTreeIsEmpty) {
  PlayedSystem s;
  s.Add(10, 1, 100);
  TParentIdTree tree = s.TreeOf(10);
  EXPECT_EQ(tree.Look(), (Ids{10}));
  s.Add(20, 10, 110);
  s.NowMs += TParentIdTree::SnapshotIntervalMs - 1;
  EXPECT_EQ(tree.Look(), (Ids{10})) << "a snapshot within the interval";
  EXPECT_EQ(s.Snapshots, 1);
  // Nothing known runs: the snapshot is taken at once.
  s.End(10);
  EXPECT_EQ(tree.Look(), (Ids{20}));
  EXPECT_EQ(s.Snapshots, 2);
  // A clock that went back takes one too.
  s.Add(30, 20, 120);
  s.NowMs -= 1000;
  EXPECT_EQ(tree.Look(), (Ids{20, 30}));
  s.SnapshotsGiven = false;
  s.Add(40, 30, 130);
  s.End(30);
  s.End(20);
  s.Later();
  EXPECT_TRUE(tree.Look().empty()) << "without a snapshot, only what is known";
  s.SnapshotsGiven = true;
  s.Later();
  EXPECT_EQ(tree.Look(), (Ids{40})) << "the ended parent was kept until a snapshot came";
}

}  // namespace
}  // namespace ksv::platform
