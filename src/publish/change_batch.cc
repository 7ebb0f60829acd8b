#include "publish/change_batch.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "platform/dos_path.h"
#include "publish/version_names.h"

namespace boardbook {
namespace {

// The numbers of a record, followed by the page's DOS and host paths, its
// name and its version's name when that is not the usual one. The version
// lies in the page's directory, on its device.
struct RecordHead {
  std::uint64_t directoryDevice;
  std::uint64_t directoryInode;
  std::uint64_t versionInode;
  std::uint64_t length;
  std::uint32_t hostPathSize;
  std::uint16_t dosPathSize;  // a text: at most kMaxTextLength
  std::uint16_t pageNameSize;
  std::uint16_t versionNameSize;
  PendingChange::Kind kind;
  bool throughLink : 1;
  bool replacesPage : 1;
};

RecordHead HeadAt(const std::string& records, std::size_t offset) {
  RecordHead head;
  std::memcpy(&head, records.data() + offset, sizeof head);
  return head;
}

std::size_t RecordSize(const RecordHead& head) {
  return sizeof head + head.dosPathSize + head.hostPathSize +
         head.pageNameSize + head.versionNameSize;
}

// The page's name in the record at `offset`, whose head is `head`.
std::string_view PageNameAt(const std::string& records, std::size_t offset,
                            const RecordHead& head) {
  return {records.data() + offset + sizeof head + head.dosPathSize +
              head.hostPathSize,
          head.pageNameSize};
}

std::size_t HashOf(const PageKey& key) {
  const auto& [device, inode, folded] = key;
  std::uint64_t hash = std::hash<std::string_view>()(folded);
  for (const std::uint64_t part : {static_cast<std::uint64_t>(device),
                                   static_cast<std::uint64_t>(inode)}) {
    hash ^= std::hash<std::uint64_t>()(part) + 0x9E3779B97F4A7C15u +
            (hash << 6) + (hash >> 2);
  }
  // Spread over all the bits (the finalizer of splitmix64): the pages of
  // directories made one after the other, whose inodes follow one another,
  // would otherwise fill runs of neighbouring slots, one run for each page
  // name, and the probes of one run would walk through the others. First
  // runs over 5,000 boards with feeds: 0.52 to 0.48 s, 0.135 to 0.094 s of
  // it in user space (bench/run.sh, feeds); over 50,000 index entries
  // without feeds: 2.81 to 2.60 s (bench/run.sh, tree_shape).
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9u;
  hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBu;
  return static_cast<std::size_t>(hash ^ (hash >> 31));
}

}  // namespace

void ChangeBatch::Add(const PendingChange& change) {
  const PageLocation& page = change.page;
  const std::string_view versionName =
      change.version.name == VersionNameOf(page.pageName)
          ? std::string_view()
          : std::string_view(change.version.name);
  RecordHead head{};
  head.directoryDevice = static_cast<std::uint64_t>(page.directory.first);
  head.directoryInode = static_cast<std::uint64_t>(page.directory.second);
  head.versionInode = static_cast<std::uint64_t>(change.version.identity.second);
  head.length = change.version.length;
  head.hostPathSize = static_cast<std::uint32_t>(page.hostPath.size());
  head.dosPathSize = static_cast<std::uint16_t>(page.dosPath.size());
  head.pageNameSize = static_cast<std::uint16_t>(page.pageName.size());
  head.versionNameSize = static_cast<std::uint16_t>(versionName.size());
  head.kind = change.kind;
  head.throughLink = page.throughLink;
  head.replacesPage = change.version.replacesPage;
  if (2 * (usedSlots_ + 1) > slots_.size()) {
    Reindex(std::max<std::size_t>(64, 4 * (waiting_ + 1)));
  }
  offsets_.push_back(records_.size());
  records_.append(reinterpret_cast<const char*>(&head), sizeof head);
  records_ += page.dosPath;
  records_ += page.hostPath;
  records_ += page.pageName;
  records_ += versionName;
  ++waiting_;
  Index(offsets_.size() - 1);
}

std::optional<PendingChange> ChangeBatch::Take(const PageKey& key) {
  if (slots_.empty()) return std::nullopt;
  const std::size_t slot = SlotOf(key);
  if (slots_[slot] == kEmptySlot || slots_[slot] == kFreedSlot) {
    return std::nullopt;
  }
  const std::size_t change = slots_[slot];
  const std::size_t offset = offsets_[change];
  PendingChange taken = Decode(offset);
  slots_[slot] = kFreedSlot;
  offsets_[change] = kTaken;
  --waiting_;
  takenBytes_ += RecordSize(HeadAt(records_, offset));
  if (2 * takenBytes_ > records_.size()) CloseHoles();
  return taken;
}

void ChangeBatch::Clear() {
  records_.clear();
  offsets_.clear();
  slots_.clear();
  waiting_ = usedSlots_ = takenBytes_ = 0;
}

PendingChange ChangeBatch::Decode(std::size_t offset) const {
  const RecordHead head = HeadAt(records_, offset);
  const char* text = records_.data() + offset + sizeof head;
  const auto next = [&text](std::uint32_t size) {
    std::string piece(text, size);
    text += size;
    return piece;
  };
  PendingChange change;
  change.kind = head.kind;
  change.page.dosPath = next(head.dosPathSize);
  change.page.hostPath = next(head.hostPathSize);
  change.page.pageName = next(head.pageNameSize);
  change.page.throughLink = head.throughLink;
  change.page.directory = {static_cast<dev_t>(head.directoryDevice),
                           static_cast<ino_t>(head.directoryInode)};
  change.version.name = next(head.versionNameSize);
  if (change.version.name.empty()) {
    change.version.name = VersionNameOf(change.page.pageName);
  }
  change.version.identity = {static_cast<dev_t>(head.directoryDevice),
                             static_cast<ino_t>(head.versionInode)};
  change.version.length = head.length;
  change.version.replacesPage = head.replacesPage;
  return change;
}

PageKey ChangeBatch::KeyAt(std::size_t offset) const {
  const RecordHead head = HeadAt(records_, offset);
  return {static_cast<dev_t>(head.directoryDevice),
          static_cast<ino_t>(head.directoryInode),
          FoldName(PageNameAt(records_, offset, head))};
}

bool ChangeBatch::IsKeyAt(std::size_t offset, const PageKey& key) const {
  const RecordHead head = HeadAt(records_, offset);
  const auto& [device, inode, folded] = key;
  // The name is folded only for a page of the same directory.
  return head.directoryDevice == static_cast<std::uint64_t>(device) &&
         head.directoryInode == static_cast<std::uint64_t>(inode) &&
         FoldName(PageNameAt(records_, offset, head)) == folded;
}

std::size_t ChangeBatch::SlotOf(const PageKey& key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t freed = kEmptySlot;
  for (std::size_t slot = HashOf(key) & mask;; slot = (slot + 1) & mask) {
    const std::size_t change = slots_[slot];
    if (change == kEmptySlot) return freed != kEmptySlot ? freed : slot;
    if (change == kFreedSlot) {
      if (freed == kEmptySlot) freed = slot;
    } else if (IsKeyAt(offsets_[change], key)) {
      return slot;
    }
  }
}

void ChangeBatch::Index(std::size_t change) {
  const std::size_t slot = SlotOf(KeyAt(offsets_[change]));
  if (slots_[slot] == kEmptySlot) ++usedSlots_;
  slots_[slot] = change;
}

void ChangeBatch::CloseHoles() {
  std::string records;
  std::vector<std::size_t> offsets;
  for (const std::size_t offset : offsets_) {
    if (offset == kTaken) continue;
    offsets.push_back(records.size());
    records.append(records_, offset, RecordSize(HeadAt(records_, offset)));
  }
  records_ = std::move(records);
  offsets_ = std::move(offsets);
  takenBytes_ = 0;
  Reindex(slots_.size());
}

void ChangeBatch::Reindex(std::size_t slots) {
  std::size_t size = 64;
  while (size < slots) size *= 2;
  slots_.assign(size, kEmptySlot);
  usedSlots_ = 0;
  for (std::size_t change = 0; change < offsets_.size(); ++change) {
    if (offsets_[change] != kTaken) Index(change);
  }
}

}  // namespace boardbook
