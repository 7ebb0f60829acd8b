// The batch of a run's changes: kept in the order they were made, at most
// one for each page in any letter case, each given back whole, also after
// the holes that changes taken out leave are closed.
#include "publish/change_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace boardbook {
namespace {

PendingChange ChangeOf(int board) {
  PendingChange change;
  change.kind = board % 3 == 0 ? PendingChange::Kind::kDelete
                               : PendingChange::Kind::kReplace;
  change.page.dosPath = "INFO\\B" + std::to_string(board) + "\\list.htm";
  change.page.hostPath = "info/b" + std::to_string(board) + "/LIST.HTM";
  change.page.pageName = "LIST.HTM";
  change.page.throughLink = board % 2 == 0;
  change.page.directory = {7, static_cast<ino_t>(1000 + board)};
  // Every seventh version took a name with a random part.
  change.version.name = board % 7 == 0
                            ? ".LIST.HTM.0123456789abcdef.boardbook2html-new"
                            : ".LIST.HTM.boardbook2html-new";
  change.version.identity = {7, static_cast<ino_t>(5000 + board)};
  change.version.length = static_cast<std::uint64_t>(board) * 100;
  change.version.replacesPage = board % 5 != 0;
  return change;
}

// The page of `board` as another spelling finds it.
PageKey KeyOfBoard(int board) {
  PageLocation page = ChangeOf(board).page;
  page.pageName = "list.htm";
  return KeyOf(page);
}

void ExpectSame(const PendingChange& got, const PendingChange& wanted) {
  EXPECT_EQ(got.kind, wanted.kind);
  EXPECT_EQ(got.page.dosPath, wanted.page.dosPath);
  EXPECT_EQ(got.page.hostPath, wanted.page.hostPath);
  EXPECT_EQ(got.page.pageName, wanted.page.pageName);
  EXPECT_EQ(got.page.throughLink, wanted.page.throughLink);
  EXPECT_EQ(got.page.directory, wanted.page.directory);
  EXPECT_EQ(got.version.name, wanted.version.name);
  EXPECT_EQ(got.version.identity, wanted.version.identity);
  EXPECT_EQ(got.version.length, wanted.version.length);
  EXPECT_EQ(got.version.replacesPage, wanted.version.replacesPage);
}

TEST(ChangeBatchTest, ChangesComeBackWholeInTheirOrder) {
  ChangeBatch batch;
  constexpr int kBoards = 1000;  // the index grows several times
  for (int board = 0; board < kBoards; ++board) batch.Add(ChangeOf(board));
  // Most are taken out again, which closes the holes more than once.
  for (int board = 0; board < kBoards; ++board) {
    if (board % 10 == 3) continue;
    const std::optional<PendingChange> taken = batch.Take(KeyOfBoard(board));
    ASSERT_TRUE(taken.has_value()) << board;
    ExpectSame(*taken, ChangeOf(board));
    EXPECT_FALSE(batch.Take(KeyOfBoard(board)).has_value()) << board;
  }
  std::vector<int> left;
  batch.ForEach([&](const PendingChange& change) {
    const int board = std::stoi(change.page.dosPath.substr(6));
    ExpectSame(change, ChangeOf(board));
    left.push_back(board);
  });
  std::vector<int> expected;
  for (int board = 3; board < kBoards; board += 10) expected.push_back(board);
  EXPECT_EQ(left, expected);
  EXPECT_FALSE(batch.empty());

  // A page taken out may come back, after the others.
  batch.Add(ChangeOf(4));
  std::vector<int> order;
  batch.ForEach([&](const PendingChange& change) {
    order.push_back(std::stoi(change.page.dosPath.substr(6)));
  });
  EXPECT_EQ(order.back(), 4);
  EXPECT_EQ(order.size(), expected.size() + 1);

  batch.Clear();
  EXPECT_TRUE(batch.empty());
  EXPECT_FALSE(batch.Take(KeyOfBoard(3)).has_value());
}

}  // namespace
}  // namespace boardbook
