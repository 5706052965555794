#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_identity.h"
#include "platform/ini.h"
#include "platform/ini_document.h"
#include "support/test_support.h"

namespace {

std::string Read(const std::string& file, const char* section, const char* key,
                 const char* def = "DEF", size_t size = 256) {
  char buf[256];
  IniReadString(section, key, def, buf, size, file.c_str());
  return buf;
}

std::string KeysOf(const char* data, size_t n) { return std::string(data, n); }

const char* kSample =
    "; leading comment\n"
    "top=ignored\n"
    "[Config]\n"
    "  cTagStart  =  <%  \n"
    "Quoted=\"  padded  \"\n"
    "Half=\"open\n"
    "Empty=\n"
    "dup=first\n"
    "DUP=second\n"
    "no equals sign here\n"
    "; comment in section\n"
    "[ Spaced Section ]\n"
    "k = v = w\n"
    "[config]\n"
    "later=hidden\n";

}  // namespace

TEST(Ini, ReadRules) {
  ScratchDir dir;
  std::string f = dir / "page.ini";
  WriteFile(f, kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"config", "CTAGSTART", "<%"},       // case ignored, blanks trimmed
      {"Config", "Quoted", "  padded  "},  // matching quotes removed, inner blanks kept
      {"Config", "Half", "\"open"},        // unmatched quote kept
      {"Config", "Empty", ""},             // present but empty: not the default
      {"Config", "dup", "first"},          // first duplicate wins
      {"Config", "later", "DEF"},          // a repeated section is not merged
      {"Config", "top", "DEF"},            // keys before any section belong to none
      {"Config", "no equals sign here", "DEF"},
      {"Spaced Section", "k", "v = w"},    // only the first '=' splits
      {"Missing", "k", "DEF"},
      {"Config", "missing", "DEF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(f, c.section, c.key), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(Read(dir / "absent.ini", "Config", "cTagStart"), "DEF");
}

TEST(Ini, ReadCutsToBufferAndCountsCopiedBytes) {
  ScratchDir dir;
  std::string f = dir / "a.ini";
  WriteFile(f, "[S]\nk=abcdef\n");
  char buf[8];
  EXPECT_EQ(IniReadString("S", "k", "", buf, 4, f.c_str()), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(IniReadString("S", "x", "default", buf, 4, f.c_str()), 3u);
  EXPECT_STREQ(buf, "def");
  EXPECT_EQ(IniReadString("S", "k", "", buf, 0, f.c_str()), 0u);
}

TEST(Ini, IntegerRules) {
  ScratchDir dir;
  std::string f = dir / "n.ini";
  WriteFile(f, "[N]\na=42\nb=-17xyz\nc=+8\nd=abc\ne=\nf= 12 \ng=4294967297\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"a", 42}, {"b", -17}, {"c", 8}, {"d", 0}, {"e", 99}, {"f", 12},
               {"g", 1}, {"missing", 99}};
  for (const Case& c : cases)
    EXPECT_EQ(IniReadInt("N", c.key, 99, f.c_str()), c.expected) << c.key;
}

TEST(Ini, KeyListingEndsInTwoNulsAndCutsToBuffer) {
  ScratchDir dir;
  std::string f = dir / "k.ini";
  WriteFile(f, "[S]\nalpha=1\n;c=2\nbeta=2\n[T]\n");
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  size_t n = IniReadKeys("s", buf, sizeof buf, f.c_str());
  EXPECT_EQ(KeysOf(buf, n + 1), std::string("alpha\0beta\0\0", 12));
  // The same list through a null key.
  n = IniReadString("S", nullptr, "", buf, sizeof buf, f.c_str());
  EXPECT_EQ(n, 11u);
  // Cut: the last name is shortened so that both NULs fit; the result is size - 2.
  std::memset(buf, 'x', sizeof buf);
  n = IniReadKeys("S", buf, 9, f.c_str());
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(KeysOf(buf, 9), std::string("alpha\0b\0\0", 9));
  // Names that fill the buffer exactly: the next one finds no room and nothing is
  // written past the buffer.
  std::memset(buf, 'x', sizeof buf);
  n = IniReadKeys("S", buf, 7, f.c_str());
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(KeysOf(buf, 8), std::string("alpha\0\0x", 8));
  // An empty or missing section gives two NULs.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(IniReadKeys("T", buf, sizeof buf, f.c_str()), 0u);
  EXPECT_EQ(KeysOf(buf, 2), std::string("\0\0", 2));
  EXPECT_EQ(IniReadKeys("None", buf, sizeof buf, f.c_str()), 0u);
  EXPECT_EQ(KeysOf(buf, 2), std::string("\0\0", 2));
}

TEST(Ini, WritesInPlaceAppendAndCreate) {
  ScratchDir dir;
  std::string f = dir / "w.ini";
  WriteFile(f, "; keep me\n[LastAccess]\niCnt=7\ncDate=x\n\n[Log]\ncStartDate=1\n");
  chmod(f.c_str(), 0640);
  EXPECT_TRUE(IniWriteString("lastaccess", "ICNT", "8", f.c_str()));      // in place
  EXPECT_TRUE(IniWriteString("LastAccess", "cIP", "1.2.3.4", f.c_str())); // append to section
  EXPECT_TRUE(IniWriteString("New", "k", "v", f.c_str()));                // new section
  EXPECT_EQ(ReadFile(f),
            "; keep me\n[LastAccess]\niCnt=8\ncDate=x\ncIP=1.2.3.4\n\n[Log]\ncStartDate=1\n"
            "[New]\nk=v\n");
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // permission bits survive the rename

  std::string g = dir / "created.ini";  // file created when missing; CRLF and no final EOL kept
  EXPECT_TRUE(IniWriteString("S", "k", "v", g.c_str()));
  EXPECT_EQ(ReadFile(g), "[S]\nk=v\n");
  std::string h = dir / "crlf.ini";
  WriteFile(h, "[S]\r\na=1");
  EXPECT_TRUE(IniWriteString("S", "b", "2", h.c_str()));
  EXPECT_EQ(ReadFile(h), "[S]\r\na=1\r\nb=2\r\n");

  EXPECT_TRUE(IniWriteString("S", "b", nullptr, h.c_str()));  // null value removes the key
  EXPECT_EQ(Read(h, "S", "b"), "DEF");
}

// The error file's writer reads and rewrites only the file's last section: a key of that
// section is added or replaced there, any other section starts anew at the end (an earlier
// section of the same name is not looked for), and the text before never changes, in place.
TEST(Ini, SectionAppenderWritesOnlyTheLastSection) {
  const std::string big(300 * 1024, 'x');  // longer than the window the last section is sought in
  struct Case {
    const char* name;
    std::string before;  // "(none)": no file yet
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  const Case cases[] = {
      {"no file", "(none)", "1", "W106", "x", "[1]\nW106=x\n"},
      {"empty file", "", "1", "W106", "x", "[1]\nW106=x\n"},
      {"new section", "[1]\r\nW106=a\r\n", "2", "W106", "b",
       "[1]\r\nW106=a\r\n[2]\r\nW106=b\r\n"},
      {"new key", "[1]\r\nW106=a\r\n", "1", "E203", "c", "[1]\r\nW106=a\r\nE203=c\r\n"},
      {"no final line break", "[1]\r\nW106=a", "1", "E203", "d",
       "[1]\r\nW106=a\r\nE203=d\r\n"},
      {"key replaced", "[0]\nW1=z\n[1]\nW106=a\nW107=b\n", "1", "W106", "c",
       "[0]\nW1=z\n[1]\nW106=c\nW107=b\n"},
      {"earlier section", "[1]\nW106=a\n[2]\nW106=b\n", "1", "E203", "e",
       "[1]\nW106=a\n[2]\nW106=b\n[1]\nE203=e\n"},
      {"no section at all", "junk\nmore junk", "1", "W106", "x",
       "junk\nmore junk\n[1]\nW106=x\n"},
      {"last section too long", "[5]\nW1=" + big + "\n", "5", "W2", "y",
       "[5]\nW1=" + big + "\n[5]\nW2=y\n"},
      {"last line too long", "[5]\nW1=" + big, "5", "W2", "y", "[5]\nW1=" + big + "\n[5]\nW2=y\n"},
      {"long file, short last section", "[4]\nW1=" + big + "\n[5]\nW2=a\n", "5", "W2", "b",
       "[4]\nW1=" + big + "\n[5]\nW2=b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string file = dir / "page.err";
    if (c.before != "(none)") WriteFile(file, c.before);
    struct stat st{};
    const bool existed = stat(file.c_str(), &st) == 0;
    {
      IniSectionAppender appender(file.c_str(), IniLinks::Refuse);
      ASSERT_TRUE(appender.Locked());
      EXPECT_EQ(appender.Size(), existed ? uint64_t(st.st_size) : 0u);
      EXPECT_TRUE(appender.Write(c.section, c.key, c.value));
      EXPECT_EQ(appender.Size(), c.after.size());
    }
    EXPECT_EQ(ReadFile(file), c.after);
    struct stat after{};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    if (existed) {
      EXPECT_EQ(after.st_ino, st.st_ino) << "written in place";
    }
  }
}

TEST(Ini, SectionAppenderClearsAndWritesUnderOneLock) {
  ScratchDir dir;
  const std::string file = dir / "page.err";
  WriteFile(file, "[1]\nW106=old\n");
  IniSectionAppender appender(file.c_str(), IniLinks::Refuse);
  ASSERT_TRUE(appender.Clear());
  EXPECT_EQ(appender.Size(), 0u);
  EXPECT_TRUE(appender.Write("2", "I010", "zapped"));
  EXPECT_TRUE(appender.Write("2", "E203", "then this"));
  EXPECT_EQ(ReadFile(file), "[2]\nI010=zapped\nE203=then this\n");
  EXPECT_FALSE(appender.Write("2", "bad=key", "x")) << "names that cannot stand are refused";
}

// Regression: WRITEINIORREG on a character device replaced the device node with a regular
// file, and a read of /dev/zero ran until memory was gone. INI files are regular files of
// at most 16 MiB; anything else is refused, noted for the caller, and left as it is.
TEST(Ini, OnlyRegularFilesOfBoundedSizeAreRead) {
  ScratchDir dir;
  const std::string fifo = dir / "pipe.ini", large = dir / "large.ini", zero = dir / "zero.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  WriteFile(large, "[S]\nk=v\n");
  ASSERT_EQ(truncate(large.c_str(), off_t(MAX_INI_FILE_SIZE) + 1), 0);
  // A device node of /dev/zero's numbers where the test may make one (root), else none.
  const bool device = mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  struct Case {
    std::string file;
    IniRefusal refusal;
  };
  std::vector<Case> cases = {{fifo, IniRefusal::NotRegularFile}, {dir.path(), IniRefusal::NotRegularFile},
                             {large, IniRefusal::TooLarge}};
  if (device) cases.push_back({zero, IniRefusal::NotRegularFile});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    struct stat before{};
    ASSERT_EQ(stat(c.file.c_str(), &before), 0);
    EXPECT_EQ(Read(c.file, "S", "k"), "DEF");
    EXPECT_EQ(LastIniRefusal(), c.refusal);
    EXPECT_EQ(IniSnapshot::Load(c.file.c_str()).Refusal(), c.refusal);
    EXPECT_FALSE(IniWriteString("S", "k", "new", c.file.c_str()));
    EXPECT_EQ(LastIniRefusal(), c.refusal);
    IniTransaction t(c.file.c_str());
    EXPECT_FALSE(t.Locked());
    // The appender reads only the last section, whatever the size: it refuses devices.
    if (c.refusal == IniRefusal::NotRegularFile) {
      EXPECT_FALSE(IniSectionAppender(c.file.c_str(), IniLinks::Follow).Locked());
    }
    struct stat after{};
    ASSERT_EQ(stat(c.file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "nothing replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  EXPECT_EQ(Read(dir / "missing.ini", "S", "k"), "DEF");
  EXPECT_EQ(LastIniRefusal(), IniRefusal::None) << "a missing file is no refusal";
}

// A page's side files are its own: a symlink in their place (to a file outside the web
// root, say) is neither read nor written through. Files that scripts name follow links.
TEST(Ini, SideFilesRefuseSymlinks) {
  ScratchDir dir;
  const std::string target = dir / "elsewhere.ini", link = dir / "page.ini";
  WriteFile(target, "[LastAccess]\niCnt=41\n");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  EXPECT_EQ(IniSnapshot::Load(link.c_str(), IniLinks::Refuse).ReadInt("LastAccess", "iCnt", 0), 0);
  EXPECT_EQ(IniSnapshot::Load(link.c_str(), IniLinks::Refuse).Refusal(),
            IniRefusal::NotRegularFile);
  EXPECT_FALSE(IniTransaction(link.c_str(), IniLinks::Refuse).Locked());
  EXPECT_FALSE(IniWriteString("LastAccess", "iCnt", "42", link.c_str(), IniLinks::Refuse));
  EXPECT_FALSE(IniSectionAppender(link.c_str(), IniLinks::Refuse).Locked());
  EXPECT_EQ(ReadFile(target), "[LastAccess]\niCnt=41\n");
  struct stat st{};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is left alone too";

  EXPECT_EQ(IniSnapshot::Load(link.c_str()).ReadInt("LastAccess", "iCnt", 0), 41);
  EXPECT_TRUE(IniWriteString("LastAccess", "iCnt", "42", link.c_str()));
  EXPECT_EQ(Read(target, "LastAccess", "iCnt"), "42");
}

TEST(Ini, WrittenTextNeverSpansLines) {
  ScratchDir dir;
  std::string f = dir / "inj.ini";
  EXPECT_TRUE(IniWriteString("S", "k", "a\r\n[Evil]\nx=1", f.c_str()));
  EXPECT_EQ(Read(f, "S", "k"), "a  [Evil] x=1");
  EXPECT_EQ(Read(f, "Evil", "x"), "DEF");
  const char* badKeys[] = {"", "a=b", "a\nb", "[a", ";a", " a", "a "};
  for (const char* k : badKeys) EXPECT_FALSE(IniWriteString("S", k, "v", f.c_str())) << k;
  const char* badSections[] = {"", "a]b", "a\rb", " a"};
  for (const char* s : badSections) EXPECT_FALSE(IniWriteString(s, "k", "v", f.c_str())) << s;
  EXPECT_EQ(ReadFile(f), "[S]\nk=a  [Evil] x=1\n");
}

TEST(Ini, AnyBytesParse) {
  ScratchDir dir;
  std::string f = dir / "garbage.ini";
  std::string junk("[S]\nk=v\0w\n", 11);
  junk += std::string(200000, 'x') + "\n[\n]\n[]\n==\n\xff\xfe[\x01]\n";
  for (int i = 0; i < 256; ++i) junk += char(i);
  junk += "\n[S2]\nlast=1";  // no final line break
  WriteFile(f, junk);
  EXPECT_EQ(Read(f, "S", "k"), "v");  // the NUL ends the C string read back
  EXPECT_EQ(Read(f, "S2", "last"), "1");
  EXPECT_TRUE(IniWriteString("S2", "more", "2", f.c_str()));
  EXPECT_EQ(Read(f, "S2", "last"), "1");
  EXPECT_EQ(Read(f, "S2", "more"), "2");
}

TEST(Ini, NameWithoutDirectoryUsesProfileDir) {
  ScratchDir dir;
  setenv("QUIVEX_PROFILE_DIR", dir.path().c_str(), 1);
  EXPECT_TRUE(IniWriteString("S", "k", "v", "site.ini"));
  EXPECT_EQ(ReadFile(dir / "site.ini"), "[S]\nk=v\n");
  unsetenv("QUIVEX_PROFILE_DIR");
}

TEST(Ini, CacheSeesRewriteOfSameSize) {
  ScratchDir dir;
  std::string f = dir / "c.ini";
  WriteFile(f, "[S]\nk=aaaa\n");
  EXPECT_EQ(Read(f, "S", "k"), "aaaa");
  WriteFile(f, "[S]\nk=bbbb\n");  // same size, same inode, new modification time
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  utimensat(AT_FDCWD, f.c_str(), times, 0);
  EXPECT_EQ(Read(f, "S", "k"), "bbbb");
}

// A file system that keeps whole seconds only (or coarser) gives two versions written
// within one second the same times, and often the same size: such an identity must not
// stand for the bytes, or a reader keeps the older version until the next change. The
// cache answers only for identities whose times have a part below the second, and a copy
// is found by its bytes instead.
TEST(IniCache, TrustsOnlyIdentitiesThatTellVersionsApart) {
  constexpr int64_t kSecond = 1000000000;
  struct Case {
    int64_t mtimeNs, ctimeNs;
    bool trusted;
  };
  const Case cases[] = {
      {5 * kSecond + 123, 5 * kSecond + 456, true},  // nanosecond times
      {5 * kSecond, 5 * kSecond + 1, true},          // a sub-second part in one of them
      {7 * kSecond, 7 * kSecond, false},             // whole seconds: ext3, FAT, some servers
      {0, 0, false},
  };
  ScratchDir dir;
  const std::string path = dir / "coarse.ini";
  for (const Case& c : cases) {
    FileIdentity id;
    id.device = 1;
    id.inode = 2;
    id.size = 12;
    id.mtimeNs = c.mtimeNs;
    id.ctimeNs = c.ctimeNs;
    auto doc = ParseIniText("[S]\nk=aaaa\n", true);
    RememberIniDocument(path.c_str(), id, doc);
    EXPECT_EQ(CachedIniDocument(path.c_str(), id) != nullptr, c.trusted) << c.mtimeNs;
    EXPECT_EQ(TellsVersionsApart(id), c.trusted) << c.mtimeNs;
    // Found by its bytes whatever its times; other bytes are not it.
    EXPECT_EQ(CachedIniDocumentHolding(path.c_str(), "[S]\nk=aaaa\n"), doc);
    EXPECT_EQ(CachedIniDocumentHolding(path.c_str(), "[S]\nk=bbbb\n"), nullptr);
  }
}

TEST(Ini, SnapshotAndTransaction) {
  ScratchDir dir;
  std::string f = dir / "t.ini";
  WriteFile(f, "[LastAccess]\niCnt=5\n");
  IniSnapshot snap = IniSnapshot::Load(f.c_str());
  EXPECT_TRUE(snap.Exists());
  EXPECT_FALSE(IniSnapshot::Load((dir / "none.ini").c_str()).Exists());
  {
    IniTransaction t(f.c_str());
    ASSERT_TRUE(t.Locked());
    int n = t.ReadInt("LastAccess", "iCnt", 0);
    EXPECT_TRUE(t.WriteString("LastAccess", "iCnt", std::to_string(n + 1).c_str()));
    EXPECT_EQ(t.ReadInt("LastAccess", "iCnt", 0), 6);  // sees its own pending write
    EXPECT_EQ(IniReadInt("LastAccess", "iCnt", 0, f.c_str()), 5);  // others do not yet
    EXPECT_TRUE(t.Commit());
  }
  EXPECT_EQ(IniReadInt("LastAccess", "iCnt", 0, f.c_str()), 6);
  EXPECT_EQ(snap.ReadInt("LastAccess", "iCnt", 0), 5);  // the snapshot keeps its version
  {
    IniTransaction t(f.c_str());
    EXPECT_TRUE(t.WriteString("LastAccess", "iCnt", "100"));
  }  // not committed: dropped
  EXPECT_EQ(IniReadInt("LastAccess", "iCnt", 0, f.c_str()), 6);
  {
    IniTransaction t((dir / "readonly-use.ini").c_str());
    EXPECT_TRUE(t.Locked());
    EXPECT_TRUE(t.Commit());
  }
  EXPECT_FALSE(PathExists(dir / "readonly-use.ini"));  // no empty file left behind
  IniTransaction nowhere((dir / "no/such/dir.ini").c_str());
  EXPECT_FALSE(nowhere.Locked());
}

TEST(Ini, ConcurrentProcessesLoseNoIncrement) {
  ScratchDir dir;
  std::string f = dir / "count.ini";
  WriteFile(f, "[LastAccess]\niCnt=0\ncDate=today\n");
  constexpr int kProcesses = 8, kRounds = 200;
  pid_t reader = fork();
  if (reader == 0) {  // never sees a torn or empty file while the writers run
    for (int i = 0; i < 1000000; ++i) {
      std::string text = ReadFile(f);
      if (text.rfind("[LastAccess]\niCnt=", 0) != 0 || text.find("cDate=today\n") == std::string::npos)
        _exit(1);
      if (text.find("iCnt=1600\n") != std::string::npos) _exit(0);
    }
    _exit(3);
  }
  pid_t pids[kProcesses];
  for (pid_t& pid : pids) {
    pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kRounds; ++i) {
        IniTransaction t(f.c_str());
        int n = t.ReadInt("LastAccess", "iCnt", 0);
        if (!t.WriteString("LastAccess", "iCnt", std::to_string(n + 1).c_str()) || !t.Commit())
          _exit(2);
      }
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int status = -1;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader saw a torn file";
  EXPECT_EQ(IniReadInt("LastAccess", "iCnt", 0, f.c_str()), kProcesses * kRounds);
}

TEST(Ini, ConcurrentThreadsLoseNoWrite) {
  ScratchDir dir;
  std::string f = dir / "threads.ini";
  std::thread threads[4];
  for (int t = 0; t < 4; ++t)
    threads[t] = std::thread([&f, t] {
      for (int i = 0; i < 50; ++i)
        IniWriteString("T", ("k" + std::to_string(t) + "_" + std::to_string(i)).c_str(), "v",
                       f.c_str());
    });
  for (auto& th : threads) th.join();
  char keys[8192];
  size_t n = IniReadKeys("T", keys, sizeof keys, f.c_str());
  int count = 0;
  for (size_t i = 0; i < n; ++i) count += keys[i] == '\0';
  EXPECT_EQ(count, 200);
}

// A counter's transactions committed by rewriting the file (in place when the text does
// not shrink, else by exchanging it with its companion: the "pad" value changes length on
// every commit), from eight processes: no increment lost, and a reader going through the
// INI layer (which caches by the file's identity) sees whole versions only, never going
// back, and the last one in the end.
TEST(Ini, RewriteCommitsLoseNoIncrementAndReadersSeeWholeVersions) {
  ScratchDir dir;
  std::string f = dir / "count.ini";
  WriteFile(f, "[LastAccess]\niCnt=0\ncDate=today\npad=x\n");
  constexpr int kProcesses = 8, kRounds = 200, kTotal = kProcesses * kRounds;
  pid_t reader = fork();
  if (reader == 0) {
    int last = 0;
    for (int i = 0; i < 5000000; ++i) {
      char date[16];
      IniReadString("LastAccess", "cDate", "", date, sizeof date, f.c_str());
      const int n = IniReadInt("LastAccess", "iCnt", -1, f.c_str());
      if (std::strcmp(date, "today") != 0 || n < last) {
        std::fprintf(stderr, "reader read cDate='%s' iCnt=%d after iCnt=%d\n", date, n, last);
        _exit(1);
      }
      last = n;
      if (n == kTotal) _exit(0);
    }
    _exit(3);
  }
  pid_t pids[kProcesses];
  for (pid_t& pid : pids) {
    pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kRounds; ++i) {
        IniTransaction t(f.c_str());
        const int n = t.ReadInt("LastAccess", "iCnt", 0) + 1;
        if (!t.WriteString("LastAccess", "iCnt", std::to_string(n).c_str()) ||
            !t.WriteString("LastAccess", "pad", n % 2 ? "xxxxxxxxxxxxxxxx" : "x") ||
            !t.Commit(IniCommitWay::Rewrite))
          _exit(2);
      }
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int status = -1;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "reader exit " << WEXITSTATUS(status)
      << " (1: a torn or older version, 3: never the last)";
  EXPECT_EQ(IniReadInt("LastAccess", "iCnt", 0, f.c_str()), kTotal);
  EXPECT_TRUE(PathExists(dir / ".count.ini.pair"));
}

// Rewrites of the same length can follow each other faster than the kernel's clock ticks,
// and the clock can be behind the file's time (here: an hour); each must still leave the
// file with an identity of its own (a later modification time than before), or a cache
// validated by identity would keep an old version.
TEST(Ini, RewriteGivesEveryVersionItsOwnIdentity) {
  ScratchDir dir;
  std::string f = dir / "same.ini";
  WriteFile(f, "[S]\nk=a\n");
  struct timespec ahead[2] = {{0, UTIME_OMIT}, {time(nullptr) + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), ahead, 0), 0);
  struct stat before;
  ASSERT_EQ(stat(f.c_str(), &before), 0);
  int64_t last = int64_t(before.st_mtim.tv_sec) * 1000000000 + before.st_mtim.tv_nsec;
  for (int i = 0; i < 50; ++i) {
    {
      IniTransaction t(f.c_str());
      ASSERT_TRUE(t.WriteString("S", "k", i % 2 ? "a" : "b"));
      ASSERT_TRUE(t.Commit(IniCommitWay::Rewrite));
    }
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino) << "same length: written in place";
    const int64_t now = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    EXPECT_GT(now, last) << "commit " << i;
    last = now;
  }
  EXPECT_FALSE(PathExists(dir / ".same.ini.pair")) << "no companion needed";
}

// A companion that is a link (hard or symbolic) to another file is never written through:
// the commit still replaces the file, and the other file keeps its bytes.
TEST(Ini, RewriteNeverWritesThroughALinkedCompanion) {
  ScratchDir dir;
  const std::string victim = dir / "victim.txt";
  for (bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    const std::string f = dir / "p.ini", companion = dir / ".p.ini.pair";
    WriteFile(victim, "precious\n");
    WriteFile(f, "[S]\nk=a long value that the commit shortens\n");
    unlink(companion.c_str());
    ASSERT_EQ(hard ? link(victim.c_str(), companion.c_str())
                   : symlink(victim.c_str(), companion.c_str()),
              0);
    {
      IniTransaction t(f.c_str());
      ASSERT_TRUE(t.WriteString("S", "k", "short"));
      ASSERT_TRUE(t.Commit(IniCommitWay::Rewrite));
    }
    EXPECT_EQ(ReadFile(f), "[S]\nk=short\n");
    EXPECT_EQ(ReadFile(victim), "precious\n");
  }
}
