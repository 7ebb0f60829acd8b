// Writes a synthetic mailbox for the benchmarks, or changes its lists:
//
//   bench_make_mailbox [--sub-boards N] [--lower-case] DIR BOARDS LINES [FILES]
//   bench_make_mailbox --flip first|last LIST...
//
// The first form writes DIR/init.bcm (INFOPATH INFO), DIR/BULLETIN.BCM
// naming BOARDS boards, and for each board DIR/INFO/<board>/list.bcm with
// LINES list lines of 120 bytes (CR LF included). A single board is called
// ALL, more are called B00001, B00002 and so on. With --sub-boards, every
// second board (the first, the third, ...) has N sub-boards S1 to SN, each
// with a list of LINES lines in its own directory below the board's. With
// --lower-case, the directories of boards and sub-boards are spelled in
// lower case on disk (b00001/s1), so that finding each takes its parent's
// listing. With FILES, each board's directory also holds FILES message files
// (hard links of one empty file) and its list is spelled LIST.BCM, so that
// finding it takes the directory's listing. The content is fixed by a
// seeded generator, so two runs write the same bytes.
//
// The second form changes one letter of the subject of the first or the
// last line of each LIST (from capital to small or back), so that the page
// of that list changes at that line and each change undoes the one before.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A small fixed-seed generator (xorshift64*).
class Random {
 public:
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  std::size_t Below(std::size_t bound) { return Next() % bound; }
  char From(std::string_view alphabet) { return alphabet[Below(alphabet.size())]; }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

constexpr std::string_view kDigitsAndCapitals =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr std::array<std::string_view, 8> kCalls = {
    "DL1ABC", "DB0XYZ", "OE3KLM", "HB9QRS", "PA0TUV", "F6WXY", "G4ZAB",
    "DK2CDE"};
constexpr std::array<std::string_view, 6> kRoutes = {
    "DB0XYZ.DEU.E", "OE3XSR.AUT.E", "HB9EAS.CHE.E", "PI8ZAA.NLD.E",
    "F6KFT.FRA.E", "GB7CIP.GBR.E"};
constexpr std::array<std::string_view, 6> kReaders = {
    "ALL", "DX", "WETTER", "AMSAT", "KEPS", "TREFF"};
constexpr std::array<std::string_view, 24> kWords = {
    "Antenne", "Relais", "QSL",    "Treffen", "Kontest", "Satellit",
    "Bake",    "Wetter", "Digi",   "Packet",  "Funk",    "Frage",
    "Antwort", "Info",   "Termin", "Umbau",   "Station", "Kurzwelle",
    "UKW",     "Messe",  "Kabel",  "Netz",    "Rundspruch", "Software"};

// Appends `text` cut or padded with blanks to exactly `width` bytes.
void Put(std::string& line, std::string_view text, std::size_t width) {
  const std::size_t taken = text.size() < width ? text.size() : width;
  line.append(text.data(), taken);
  line.append(width - taken, ' ');
}

// One list line, 118 bytes before its CR LF, at the mailbox's fixed columns.
void AppendListLine(std::string& out, Random& random) {
  std::string line;
  line.reserve(120);
  // 1-7: the message code, from the ordinary code characters.
  line += random.From("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  line += random.From("123456789ABC");
  line += random.From("123456789ABCDEFGHIJKLMNOPQRSTUV");
  line += random.From("0123456789ABCDEFGHIJKLMN");
  line += random.From("0123456789ABCDEFGHIJKLMNOPQRST");
  line += random.From("0123456789ABCDEFGHIJKLMNOPQRST");
  line += random.From(kDigitsAndCapitals);
  line += ' ';
  // 9-14: the size; 15-24: the board the message was sent to.
  char number[16];
  std::snprintf(number, sizeof number, "%6zu", 200 + random.Below(20000));
  line += number;
  line += ' ';
  Put(line, kReaders[random.Below(kReaders.size())], 9);
  // 25-37: the sender; 39-50: its route; 52-54: the lifetime.
  std::string sender(kCalls[random.Below(kCalls.size())]);
  sender += '@';
  sender += kCalls[random.Below(kCalls.size())];
  Put(line, sender, 13);
  line += ' ';
  Put(line, kRoutes[random.Below(kRoutes.size())], 12);
  line += ' ';
  std::snprintf(number, sizeof number, "%3zu", 1 + random.Below(365));
  line += number;
  // 55-78: date, time and number of the forward, not shown.
  std::snprintf(number, sizeof number, " %02zu.%02zu.%02zu", 1 + random.Below(28),
                1 + random.Below(12), random.Below(100));
  Put(line, number, 10);
  std::snprintf(number, sizeof number, " %02zu:%02zu", random.Below(24),
                random.Below(60));
  Put(line, number, 7);
  std::snprintf(number, sizeof number, " %6zu", random.Below(1000000));
  Put(line, number, 7);
  // 79-116: the subject, now and then with a character that needs escaping.
  std::string subject;
  while (subject.size() < 30) {
    if (!subject.empty()) subject += random.Below(16) == 0 ? " & " : " ";
    subject += kWords[random.Below(kWords.size())];
  }
  if (random.Below(32) == 0) subject = "<" + subject + ">";
  Put(line, subject, 38);
  // 117-118: not shown.
  line += " $";
  out += line;
  out += "\r\n";
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_make_mailbox: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Fail(path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail(path);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    Fail(path);
  }
}

std::string BoardName(std::size_t boards, std::size_t index) {
  if (boards == 1) return "ALL";
  char name[16];
  std::snprintf(name, sizeof name, "B%05zu", index + 1);
  return name;
}

std::string Lowered(std::string name) {
  for (char& byte : name) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + 32);
  }
  return name;
}

// Where the second letter of a line's subject stands in its 120 bytes.
constexpr off_t kSubjectLetter = 79;
constexpr off_t kLineBytes = 120;

// Changes the case of one letter of the subject of the first or the last
// line of the list at `path`.
void Flip(const std::string& path, bool last) {
  const int fd = open(path.c_str(), O_RDWR);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || status.st_size < kLineBytes) {
    Fail(path);
  }
  const off_t offset =
      (last ? status.st_size - kLineBytes : 0) + kSubjectLetter;
  char byte = 0;
  if (pread(fd, &byte, 1, offset) != 1) Fail(path);
  if (!((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))) {
    errno = EINVAL;
    Fail(path + ": no letter at byte " + std::to_string(offset));
  }
  byte = static_cast<char>(byte ^ 0x20);
  if (pwrite(fd, &byte, 1, offset) != 1 || close(fd) != 0) Fail(path);
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_make_mailbox [--sub-boards N] [--lower-case] "
               "DIR BOARDS LINES [FILES]\n"
               "       bench_make_mailbox --flip first|last LIST...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t subBoards = 0;
  bool lowerCase = false;
  const char* flip = nullptr;
  const option options[] = {{"sub-boards", required_argument, nullptr, 's'},
                            {"lower-case", no_argument, nullptr, 'l'},
                            {"flip", required_argument, nullptr, 'f'},
                            {nullptr, 0, nullptr, 0}};
  for (int choice;
       (choice = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
    if (choice == 's') {
      subBoards = std::strtoull(optarg, nullptr, 10);
    } else if (choice == 'l') {
      lowerCase = true;
    } else if (choice == 'f') {
      flip = optarg;
    } else {
      return Usage();
    }
  }
  if (flip != nullptr) {
    const std::string_view where = flip;
    if ((where != "first" && where != "last") || optind == argc) {
      return Usage();
    }
    for (int i = optind; i < argc; ++i) Flip(argv[i], where == "last");
    return 0;
  }
  const int operands = argc - optind;
  if (operands != 3 && operands != 4) return Usage();
  char** operand = argv + optind;
  const std::string root = operand[0];
  const std::size_t boards = std::strtoull(operand[1], nullptr, 10);
  const std::size_t lines = std::strtoull(operand[2], nullptr, 10);
  const std::size_t files =
      operands == 4 ? std::strtoull(operand[3], nullptr, 10) : 0;

  MakeDirectory(root);
  MakeDirectory(root + "/INFO");
  WriteFile(root + "/init.bcm",
            "INFOPATH INFO\r\nBOXADDRESS DB0BEN\r\nBOXHEADER BENCH BOX\r\n");

  std::string index;
  Random random;
  std::string list;
  list.reserve(lines * 120);
  const auto writeList = [&](const std::string& directory,
                             const char* fileName) {
    list.clear();
    for (std::size_t line = 0; line < lines; ++line) {
      AppendListLine(list, random);
    }
    WriteFile(directory + fileName, list);
  };
  const auto onDisk = [lowerCase](const std::string& name) {
    return lowerCase ? Lowered(name) : name;
  };
  for (std::size_t board = 0; board < boards; ++board) {
    const std::string name = BoardName(boards, board);
    index += name;
    index += "\r\n";
    const std::string directory = root + "/INFO/" + onDisk(name);
    MakeDirectory(directory);
    writeList(directory, files > 0 ? "/LIST.BCM" : "/list.bcm");
    if (files > 0) {
      const std::string message = directory + "/MESSAGE";
      WriteFile(message, "");
      for (std::size_t file = 1; file < files; ++file) {
        char name[16];
        std::snprintf(name, sizeof name, "/M%06zu", file);
        if (link(message.c_str(), (directory + name).c_str()) != 0) {
          Fail(directory + name);
        }
      }
    }
    if (board % 2 != 0) continue;
    for (std::size_t sub = 1; sub <= subBoards; ++sub) {
      const std::string subName = "S" + std::to_string(sub);
      index += " " + subName + "\r\n";
      const std::string subDirectory = directory + "/" + onDisk(subName);
      MakeDirectory(subDirectory);
      writeList(subDirectory, "/list.bcm");
    }
  }
  WriteFile(root + "/BULLETIN.BCM", index);
  return 0;
}
