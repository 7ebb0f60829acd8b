/*
 * Snapshots file trees, changes their owner and runs shell commands under another uid. StateOf is
 * the basis of the decoy check: the Decoy constructor stores one snapshot and ExpectUntouched
 * compares a fresh one with it. GiveToAccount hands a tree over through Own, which needs root, and
 * comes before those AsAccount commands that write into that tree.
 */
#include "host/account_fixture.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace boardbook::testing {
namespace fs = std::filesystem;

std::string BoardPageOf(const std::string& board) {
  return BoardPage("BOX - List Board " + board, kMessageLine);
}

bool RunAsRoot() { return geteuid() == 0; }

std::string AccountName() {
  const struct passwd* entry = getpwuid(kAccount);
  return entry != nullptr ? entry->pw_name : "nobody";
}

TreeState StateOf(const std::string& root) {
  TreeState state;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    if (lstat(item.path().c_str(), &status) != 0) continue;
    // Other kinds, a FIFO for one, get '?' and no bytes; they are not opened, since reading a FIFO
    // could block.
    const char kind = S_ISREG(status.st_mode)   ? 'f'
                      : S_ISDIR(status.st_mode) ? 'd'
                      : S_ISLNK(status.st_mode) ? 'l'
                                                : '?';
    std::string bytes;
    if (kind == 'f') {
      std::ifstream in(item.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else if (kind == 'l') {
      bytes = fs::read_symlink(item.path()).string();
    }
    state[item.path().lexically_relative(root).string()] = {
        kind, status.st_mode & 07777, status.st_uid, status.st_gid, bytes};
  }
  return state;
}

void Own(const std::string& path, uid_t owner) {
  if (lchown(path.c_str(), owner, owner) != 0) {
    throw std::runtime_error("cannot give away " + path);
  }
}

void GiveToAccount(const Mailbox& box) {
  fs::permissions(box.root(), fs::perms(0755));
  Own(box.root(), kAccount);
  for (const auto& item : fs::recursive_directory_iterator(box.root())) {
    if (!item.is_symlink()) Own(item.path().string(), kAccount);
  }
}

bool AsAccount(const std::string& command) {
  // The command lands between single quotes, so it must contain none itself. The ids repeat
  // kAccount and must change with it.
  const std::string line =
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command +
      "'";
  return std::system(line.c_str()) == 0;
}

Decoy::Decoy() {
  tree_.Write("secret", kSecret);
  fs::permissions(tree_.PathOf("secret"), fs::perms(0600));
  tree_.Write("bulletin.htm", kDecoyPage);
  tree_.Write("ALL/list.bcm", kList);
  tree_.Write("ALL/list.htm", kDecoyPage);
  tree_.Write("OLD/list.htm", kDecoyPage);  // a page without a list
  fs::permissions(tree_.root(), fs::perms(0755));
  // Taken last, so that the modes set above are part of the reference.
  before_ = StateOf(tree_.root());
}

std::string Decoy::ClimbFromBoard() const {
  return "..\\..\\" + fs::path(tree_.root()).filename().string();
}

void Decoy::ExpectUntouched() const {
  EXPECT_EQ(StateOf(tree_.root()), before_);
}

void ExpectNoSecretPublished(const Mailbox& box) {
  for (const std::string& file : box.Files()) {
    // Only pages count: a case may itself put the secret at a list.bcm.
    if (!file.ends_with(".htm")) continue;
    EXPECT_EQ(box.Read(file).value_or("").find("secret"), std::string::npos)
        << file;
  }
}

}  // namespace boardbook::testing
