// Writes a synthetic mailbox for the benchmarks:
//
//   bench_make_mailbox DIR BOARDS LINES [FILES]
//
// DIR/init.bcm (INFOPATH INFO), DIR/BULLETIN.BCM naming BOARDS boards, and
// for each board DIR/INFO/<board>/list.bcm with LINES list lines of 120
// bytes (CR LF included). With FILES, each board's directory also holds
// FILES message files (hard links of one empty file) and its list is
// spelled LIST.BCM, so that finding it takes the directory's listing. A single board is called ALL, more are called
// B00001, B00002 and so on. The content is fixed by a seeded generator, so
// two runs write the same bytes.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: bench_make_mailbox DIR BOARDS LINES [FILES]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::size_t boards = std::strtoull(argv[2], nullptr, 10);
  const std::size_t lines = std::strtoull(argv[3], nullptr, 10);
  const std::size_t files = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 0;

  MakeDirectory(root);
  MakeDirectory(root + "/INFO");
  WriteFile(root + "/init.bcm",
            "INFOPATH INFO\r\nBOXADDRESS DB0BEN\r\nBOXHEADER BENCH BOX\r\n");

  std::string index;
  Random random;
  std::string list;
  list.reserve(lines * 120);
  for (std::size_t board = 0; board < boards; ++board) {
    const std::string name = BoardName(boards, board);
    index += name;
    index += "\r\n";
    const std::string directory = root + "/INFO/" + name;
    MakeDirectory(directory);
    list.clear();
    for (std::size_t line = 0; line < lines; ++line) {
      AppendListLine(list, random);
    }
    WriteFile(directory + (files > 0 ? "/LIST.BCM" : "/list.bcm"), list);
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
  }
  WriteFile(root + "/BULLETIN.BCM", index);
  return 0;
}
