/*
 * Checks how playlist files in M3U, PLS, XSPF and plain text form are read, how PLS files are
 * saved, and how a directory is turned into entries. The parser tests hand text straight to a
 * parser through a table and compare a dump of the resulting list, so they need no files. The
 * loaders, the saver and the directory walk work on real files in a temporary directory. Child
 * processes come in where a test needs a file size limit of its own or a process number that is no
 * longer in use.
 */
#include "player/playback/PlayListFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <vector>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace {

// One line per entry: path | display text | length | artist | title.
std::string Dump(const Playlist &list) {
    std::string out;
    // Artist and title come from accessors, and an entry without tags gives two empty columns, as
    // in "/b/a.mp3 | a | 0 |  | ".
    for (const EntryPtr &e : list.entries)
        out += e->path + " | " + e->name + " | " + std::to_string(e->length) + " | " + std::string(EntryArtist(*e)) +
               " | " + std::string(EntryTitle(*e)) + "\n";
    return out;
}

using ParseFn = std::size_t (*)(Playlist &, const char *, char *, std::size_t) noexcept;

// One row of a parser table. The expected text is compared as a whole, so the order of the entries
// counts as well as their fields.
struct ParseCase {
    const char *what;
    ParseFn parse;
    // Put in front of relative paths. Null means there is no directory to add; the rows that use
    // it give absolute paths.
    const char *base;
    std::string text;
    std::string expected;
};

// Runs each row on a fresh list, so no entry from one row can show up in the dump of the next.
void RunCases(const std::vector<ParseCase> &cases) {
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.what);
        Playlist list;
        // The parsers take a non-const buffer, so the row's text is copied first and the table
        // stays as written. The size passed on does not count the NUL.
        std::string text = c.text; // writable, NUL behind
        const std::size_t n = c.parse(list, c.base, text.data(), text.size());
        EXPECT_EQ(Dump(list), c.expected);
        // The list started empty, so the count the parser reports must match what the list holds.
        EXPECT_EQ(n, CountEntries(list));
    }
}

TEST(PlayListFiles, M3u) {
    // An info line belongs to the next path, and a comment between the two drops it. Without a
    // title the display text is the last part of the path, where .mp3 is cut but .ogg, .flac and
    // .wav stay: "sub/b.ogg" shows as "b.ogg", "a.mp3" as "a". A length of -1 is stored as 0.
    RunCases({
        {"extinf with base", ParseM3u, "Work:Music/",
         "#EXTM3U\n#EXTINF:123,Artist - Song\nsong.mp3\n",
         "Work:Music/song.mp3 | Artist - Song | 123 |  | \n"},
        {"leading empty line, CRLF, no trailing newline", ParseM3u, "/b/",
         "\r\n#EXTM3U\r\na.mp3\r\nsub/b.ogg",
         "/b/a.mp3 | a | 0 |  | \n/b/sub/b.ogg | b.ogg | 0 |  | \n"},
        {"length -1 before a URL", ParseM3u, "/b/",
         "#EXTINF:-1,Radio One\nhttp://radio.example/live\n",
         "http://radio.example/live | Radio One | 0 |  | \n"},
        {"no colon is no info", ParseM3u, "/b/", "#EXTINF 55,Title\nx.mp3\n",
         "/b/x.mp3 | x | 0 |  | \n"},
        {"blanks and colons", ParseM3u, nullptr, "#EXTINF : 42,T\n/abs/x.mp3\n",
         "/abs/x.mp3 | T | 42 |  | \n"},
        {"comment cancels info", ParseM3u, "/b/", "#EXTINF:10,T\n# note\nx.flac\n",
         "/b/x.flac | x.flac | 0 |  | \n"},
        {"backslashes after a device", ParseM3u, "/b/", "Work:Music\\Sub\\x.mp3\n",
         "Work:Music/Sub/x.mp3 | x | 0 |  | \n"},
        {"case-sensitive tag", ParseM3u, "/b/", "#extinf:10,T\nx.wav\n",
         "/b/x.wav | x.wav | 0 |  | \n"},
        {"UTF-8 names", ParseM3u, "/b/", "#EXTINF:5,Björk – Jóga\nmúsica/Jóga.flac\n",
         "/b/música/Jóga.flac | Björk – Jóga | 5 |  | \n"},
        {"no title", ParseM3u, "/b/", "#EXTINF:7\nx.mp3\n", "/b/x.mp3 | x | 7 |  | \n"},
        {"empty", ParseM3u, "/b/", "", ""},
    });
}

TEST(PlayListFiles, Pls) {
    // The number in a key ties title and length to their file, in either order: Title2 stands
    // before File2 and still reaches it. Entries keep the order of the File lines, not of their
    // numbers, so File2 comes out ahead of File1 in the first row.
    RunCases({
        {"any order of keys", ParsePls, "/b/",
         "[playlist]\nTitle2=Second\nFile2=two.mp3\nFile1=one.mp3\nNumberOfEntries=2\n",
         "/b/two.mp3 | Second | 0 |  | \n/b/one.mp3 | one | 0 |  | \n"},
        {"length -1, lower case, blanks around =", ParsePls, "/b/",
         "[playlist]\r\nfile1 = a.ogg\r\nlength1=-1\r\nFile2=http://x.example/s\r\nLength2=30\r\nVersion=2",
         "/b/a.ogg | a.ogg | 0 |  | \nhttp://x.example/s | http://x.example/s | 30 |  | \n"},
        {"title without file gives nothing", ParsePls, "/b/", "Title1=Lonely\nLength1=5\n", ""},
        {"absolute and backslashes", ParsePls, "/b/", "File1=C:\\dir\\x.mp3\nFile2=/abs/y.mp3\n",
         "C:/dir/x.mp3 | x | 0 |  | \n/abs/y.mp3 | y | 0 |  | \n"},
        {"empty", ParsePls, "/b/", "[playlist]\nNumberOfEntries=0\n", ""},
    });
}

TEST(PlayListFiles, Xspf) {
    // Stops inside the track list, so each row adds its own tracks and decides itself whether the
    // closing tags follow.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
        "xmlns=\"http://xspf.org/ns/0/\">\n<trackList>\n";
    // Each location makes an entry, and the locations of one track share its title and creator,
    // shown as "Band - Song". Blanks around a location are dropped, but entities such as &amp; are
    // not decoded. Without the namespace nothing is read, while a location cut off in its closing
    // tag still counts.
    RunCases({
        {"two locations share title and creator", ParseXspf, "/b/",
         head + "<track><location>a.mp3</location><title>Song</title><creator>Band</creator>"
                "<location>  http://s.example/x</location></track>\n</trackList></playlist>\n",
         "/b/a.mp3 | Band - Song | 0 | Band | Song\nhttp://s.example/x | Band - Song | 0 | Band | Song\n"},
        {"entities stay as they are", ParseXspf, nullptr,
         head + "<track><location>/m/a&amp;b.mp3</location></track></trackList></playlist>",
         "/m/a&amp;b.mp3 | a&amp;b | 0 |  | \n"},
        {"no namespace, no entries", ParseXspf, "/b/",
         "<?xml version=\"1.0\"?><playlist><trackList><track><location>a.mp3</location></track>"
         "</trackList></playlist>",
         ""},
        {"truncated", ParseXspf, "/b/", head + "<track><location>a.mp3</loc",
         "/b/a.mp3 | a | 0 |  | \n"},
    });
}

// Tracks without their closing tag end where the next begins: every
// location gives one entry, so the list and the work grow with the text,
// not with its square (a megabyte of such tracks is read once).
TEST(PlayListFiles, XspfUnclosedTracksAreReadOnce) {
    const std::string head = "<?xml version=\"1.0\"?><playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>";
    // What one track sets must not leak into the next. The first has a title, the second just a
    // creator after its location, and the third neither, so the display texts are "A", "C" and
    // "c".
    RunCases({
        {"unclosed tracks", ParseXspf, "/b/",
         head + "<track><title>A</title><location>a.mp3</location>"
                "<track><location>b.mp3</location><creator>C</creator><track><location>c.mp3</location>",
         "/b/a.mp3 | A | 0 |  | A\n/b/b.mp3 | C | 0 | C | \n/b/c.mp3 | c | 0 |  | \n"},
    });
    // 64 KiB and 1 MiB. Work that grew with the square of the text would take about 256 times as
    // long for the second size, against 16 times for a single pass.
    for (const std::size_t bytes : {std::size_t{64} << 10, std::size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        std::string text = head;
        std::size_t tracks = 0;
        // Whole tracks are added until the size is reached, so the text may run slightly past it,
        // and the number in each location equals the tracks before it.
        while (text.size() < bytes) {
            text += "<track><title>t</title><location>" + std::to_string(tracks) + ".mp3</location>";
            ++tracks;
        }
        Playlist list;
        EXPECT_EQ(ParseXspf(list, "/b/", text.data(), text.size()), tracks);
        // Fatal on a mismatch, because back() below must not be called on an empty list.
        ASSERT_EQ(list.entries.size(), tracks);
        // Numbering starts at 0, so the last location carries tracks - 1. This shows that the end
        // of the text was reached and the order kept.
        EXPECT_EQ(list.entries.back()->path, "/b/" + std::to_string(tracks - 1) + ".mp3");
    }
}

// Binary garbage, huge lines and truncations never crash any parser.
TEST(PlayListFiles, DamagedInputIsHarmless) {
    std::string junk;
    // A fixed start value gives the same bytes on each run, so a failure can be repeated.
    uint32_t x = 7;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps by definition. The top byte is taken because the low bits of
        // such a generator repeat after a short period.
        x = x * 1664525u + 1013904223u;
        junk += static_cast<char>(x >> 24);
    }
    // One text that strains two parsers: a 5000-character title and path for M3U, and a File1
    // value of the same length for PLS.
    const std::string longLine = "#EXTINF:1," + std::string(5000, 'T') + "\n" + std::string(5000, 'p') +
                                 "\nFile1=" + std::string(5000, 'q') + "\n";
    // Holds the XML mark and the namespace, so the parser accepts it, then a title that runs to
    // the end of the text without its closing tag.
    const std::string xspf = "<?xml ?> http://xspf.org/ns/0/ <track><title>" + std::string(5000, 'x');
    for (const std::string &input : {junk, longLine, xspf, std::string("<track>"),
                                     std::string("#EXTINF"), std::string("File")}) {
        for (ParseFn fn : {ParseM3u, ParsePls, ParseXspf}) {
            // The whole input, its first half and its first three bytes, so that tags, keys and
            // long lines also break off in the middle.
            for (std::size_t cut : {input.size(), input.size() / 2, std::size_t{3}}) {
                Playlist list;
                std::string text = input.substr(0, std::min(cut, input.size()));
                (void)fn(list, "/b/", text.data(), text.size());
                // How many entries come out is left open, and none is fine. Those that do must
                // keep their path and display text within the limits, even with 5000 characters on
                // a line.
                for (const EntryPtr &e : list.entries) {
                    EXPECT_LE(e->path.size(), kEntryPathLimit);
                    EXPECT_LE(e->name.size(), 1152u);
                }
            }
        }
    }
}

// A leading slash, a device name with a colon, or a URL scheme in upper or lower case makes a path
// complete and keeps the base away. Other names get the base in front as it stands, so the base
// has to end in its own slash.
TEST(PlayListFiles, ResolveEntryPath) {
    EXPECT_EQ(ResolveEntryPath("/base/", "x.mp3"), "/base/x.mp3");
    EXPECT_EQ(ResolveEntryPath("/base/", "sub/x.mp3"), "/base/sub/x.mp3");
    EXPECT_EQ(ResolveEntryPath("/base/", "/abs/x.mp3"), "/abs/x.mp3");
    EXPECT_EQ(ResolveEntryPath("/base/", "Work:x.mp3"), "Work:x.mp3");
    EXPECT_EQ(ResolveEntryPath(nullptr, "x.mp3"), "x.mp3");
    EXPECT_EQ(ResolveEntryPath("/base/", "HTTP://h/x"), "HTTP://h/x");
    // The limit applies to the added part, not to the result: 300 letters become 128, which makes
    // 131 characters with the base.
    EXPECT_EQ(ResolveEntryPath("/b/", (std::string(300, 'f')).c_str()), "/b/" + std::string(128, 'f'));
}

TEST(PlayListFiles, SavePlsAtEachLevelReadsBack) {
    testsupport::TempDir dir;
    const std::string listDir = dir.Path().string() + "/";
    Playlist list;
    // The four kinds of path a save must tell apart: beside the list, in a directory below it,
    // elsewhere on the disk, and a URL. The second has neither title nor length.
    struct Item {
        std::string path;
        const char *title;
        uint32_t length;
    } const items[] = {
        {listDir + "a.mp3", "Alpha", 100},
        {listDir + "sub/b.ogg", nullptr, 0},
        {"/elsewhere/c.flac", "Gamma", 7},
        {"http://radio.example/x", "Radio", 0},
    };
    for (const Item &it : items) {
        EntryPtr e = NewEntry();
        SetEntryInfo(*e, it.path.c_str(), it.title, it.length);
        AppendEntry(list, std::move(e));
    }
    const std::string name = dir / "list.pls";
    // Files below the list's own directory are written relative to it, which lets the directory be
    // moved as a whole. The other two paths are written in full.
    const std::string level0 = "[playlist]\nNumberOfEntries=4\nFile1=a.mp3\nFile2=sub/b.ogg\n"
                               "File3=/elsewhere/c.flac\nFile4=http://radio.example/x\nVersion=2\n";
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        // The return value 1 means success. The same name is used on each pass, so levels 1 and 2
        // also show that an existing list is replaced.
        ASSERT_EQ(SavePls(list, name.c_str(), level), 1);
        if (level == 0) {
            EXPECT_EQ(testsupport::ReadFile(name), level0);
        }
        Playlist back;
        EXPECT_EQ(LoadPls(back, name.c_str()), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const PlaylistEntry &a = *list.entries[i];
            const PlaylistEntry &b = *back.entries[i];
            // Relative paths come back complete, because the loader puts the list's directory in
            // front again.
            EXPECT_EQ(b.path, a.path);
            // Lengths are stored from level 1 on. At level 0 Alpha's 100 comes back as 0.
            EXPECT_EQ(b.length, level >= 1 ? a.length : 0u);
            // Titles are stored at level 2. Below that the display text is made from the path
            // again, so "Alpha" would come back as "a" and the names can't be compared.
            if (level == 2) {
                EXPECT_EQ(b.name, a.name);
            }
        }
    }
    Playlist empty;
    const std::string none = dir / "none.pls";
    // Saving an empty list counts as success but creates no file, so a caller can't take the
    // result 1 as proof that the file exists.
    EXPECT_EQ(SavePls(empty, none.c_str(), 2), 1);
    EXPECT_FALSE(std::filesystem::exists(none));
    // A directory that does not exist makes the save fail with 0.
    EXPECT_EQ(SavePls(list, (dir / "no/such/dir.pls").c_str(), 0), 0);
}

TEST(PlayListFiles, LoadersAndMissingFiles) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "l.m3u", "#EXTM3U\n#EXTINF:3,T\nx.mp3\n");
    testsupport::WriteFile(dir / "l.xspf",
                           "<?xml version=\"1.0\"?><playlist xmlns=\"http://xspf.org/ns/0/\">"
                           "<trackList><track><location>y.ogg</location></track></trackList></playlist>");
    // The expected paths carry the directory's real name, with symbolic links resolved.
    const std::string base = std::filesystem::canonical(dir.Path()).string() + "/";
    Playlist list;
    EXPECT_EQ(LoadM3u(list, (dir / "l.m3u").c_str()), 1u);
    EXPECT_EQ(LoadXspf(list, (dir / "l.xspf").c_str()), 1u);
    // A missing file is reported as 0 entries and leaves the list as it was. The dump below still
    // shows just the two entries loaded before, one behind the other.
    EXPECT_EQ(LoadM3u(list, (dir / "missing.m3u").c_str()), 0u);
    EXPECT_EQ(LoadPls(list, (dir / "missing.pls").c_str()), 0u);
    EXPECT_EQ(LoadPlainList(list, (dir / "missing.txt").c_str()), 0u);
    EXPECT_EQ(Dump(list), base + "x.mp3 | T | 3 |  | \n" + base + "y.ogg | y.ogg | 0 |  | \n");
}

// A list file that is a FIFO gives no entries at once; it once held the
// loader for good. Bounded: a loader still waiting after the bound fails,
// and is let go by opening the FIFO for writing and closing it again.
TEST(PlayListFiles, FifoListsGiveNoEntries) {
    using namespace std::chrono_literals;
    using LoadFn = std::size_t (*)(Playlist &, const char *) noexcept;
    testsupport::TempDir dir;
    // The loaders share one signature, so a single table can put each through the same wait.
    const struct {
        const char *name;
        LoadFn load;
    } cases[] = {{"l.m3u", LoadM3u}, {"l.pls", LoadPls}, {"l.xspf", LoadXspf}, {"l.txt", LoadPlainList}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // Fatal on failure: without the FIFO the loader would find no file, return 0 and pass
        // without having been tested.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        Playlist list;
        // The loader runs in a thread of its own, so its wait can be timed. The thread uses list
        // and path by reference, and get() below makes sure that it has ended before they go away.
        std::future<std::size_t> count = std::async(std::launch::async, [&] { return c.load(list, path.c_str()); });
        // Not fatal on purpose. Leaving the loop body here would destroy the future, whose
        // destructor waits for the loader, and a stuck loader would then hang the test.
        EXPECT_EQ(count.wait_for(testsupport::HangLimit(20s)), std::future_status::ready);
        // Opening for writing without blocking fails while no reader has the FIFO open, hence the
        // repeated tries. Once it succeeds, closing the writer gives the waiting reader its end of
        // file.
        while (count.wait_for(100ms) != std::future_status::ready)
            if (const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                close(writer);
        EXPECT_EQ(count.get(), 0u);
    }
}

TEST(PlayListFiles, PlainListLayouts) {
    testsupport::TempDir dir;
    const std::string d = dir.Path().string() + "/";
    testsupport::WriteFile(dir / "list.txt",
                           "# a comment\n"
                           "\n"
                           "one.mp3\t61 seconds\n"
                           "two.mp3\tunused\t62\n"
                           "three.mp3\tThe Artist\tThe Title\t63 seconds\n"
                           "four.mp3\tArtist Only\t\t64\n"
                           "five.mp3\n"
                           "six.mp3\ta\tb\tc\td\n"
                           "/abs/seven.mp3\t7\n"
                           "eight.mp3\tA\tTitle: with colon\t8\r\n");
    Playlist list;
    EXPECT_EQ(LoadPlainList(list, (dir / "list.txt").c_str()), 8u);
    // The number of tab-separated fields decides their meaning. Two are path and length, three
    // have an unused one between them, and four are path, artist, title and length; with five just
    // the path is used. A length is read up to its first non-digit, so "61 seconds" gives 61. The
    // last entry is expected without the directory in front, and its line is the one that holds a
    // colon.
    EXPECT_EQ(Dump(list), d + "one.mp3 | one | 61 |  | \n" +
                              d + "two.mp3 | two | 62 |  | \n" +
                              d + "three.mp3 | The Artist - The Title | 63 | The Artist | The Title\n" +
                              d + "four.mp3 | Artist Only | 64 | Artist Only | \n" +
                              d + "five.mp3 | five | 0 |  | \n" +
                              d + "six.mp3 | six | 0 |  | \n" +
                              "/abs/seven.mp3 | seven | 7 |  | \n"
                              "eight.mp3 | A - Title: with colon | 8 | A | Title: with colon\n");
}

TEST(PlayListFiles, AddDirectoryOrderAndLoops) {
    testsupport::TempDir dir;
    const std::string root = dir.Path().string() + "/";
    std::filesystem::create_directories(root + "Sub");
    std::filesystem::create_directories(root + "Odd (1) [x]");
    for (const char *f : {"b.mp3", "A.mp3", "Sub/z.mp3", "x.mp3", "Odd (1) [x]/o.mp3"})
        testsupport::WriteFile(root + f, std::string("RIFF....WAVE", 12));
    testsupport::WriteFile(root + "c.info", "icon");
    testsupport::WriteFile(root + "skip.m3u", "#EXTM3U\nb.mp3\n");
    testsupport::WriteFile(root + "notes.txt", "hello");
    testsupport::WriteFile(root + "list.pls", "[playlist]\nFile1=x.mp3\n");
    // The file is gone before the walk, so an x.mp3 in the result can only come from the line in
    // list.pls.
    std::filesystem::remove(root + "x.mp3");
    // Leads from Sub back to the top. A walk that followed it blindly would not end, or would list
    // the same files again.
    std::filesystem::create_directory_symlink(root, root + "Sub/loop");

    Playlist list;
    // Here #? stands for any text and the bars separate alternatives, so c.info and notes.txt do
    // not match.
    const std::string pattern = "#?.(mp3|pls|m3u)";
    EXPECT_EQ(AddDirectory(list, root.c_str(), pattern.c_str()), 5u);
    std::string got;
    for (const EntryPtr &e : list.entries)
        got += e->path.substr(root.size()) + "\n";
    // Subdirectories come before files, each group sorted without regard to case, so A.mp3
    // precedes b.mp3. The entry from list.pls takes the place of that list among the files.
    // skip.m3u adds nothing, or b.mp3 would appear twice.
    EXPECT_EQ(got, "Odd (1) [x]/o.mp3\nSub/z.mp3\nA.mp3\nb.mp3\nx.mp3\n");

    Playlist all;
    // Without a pattern c.info is still left out: the five from before and notes.txt make six.
    EXPECT_EQ(AddDirectory(all, root.c_str(), nullptr), 6u); // notes.txt too
    Playlist none;
    EXPECT_EQ(AddDirectory(none, (root + "missing/").c_str(), nullptr), 0u);
}

} // namespace

namespace {

// Builds a list whose saved size grows with count. The stem goes into each path, so the files
// written from two lists differ.
Playlist ListOf(std::size_t count, const std::string &stem) {
    Playlist list;
    for (std::size_t i = 0; i < count; ++i) {
        EntryPtr e = NewEntry();
        SetEntryInfo(*e, ("/music/" + stem + std::to_string(i) + ".mp3").c_str(), "A title", 100);
        AppendEntry(list, std::move(e));
    }
    return list;
}

std::vector<std::string> FilesIn(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory is read in no particular order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// A process number that no longer runs: a child that has ended.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Until it is waited for, an ended child still occupies its number and would look alive to a
    // check by process number.
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// A save that cannot be completed (the disk full: here the file size
// limit, which fails the write the same way) reports the failure and
// leaves the old list whole, with no temporary file beside it.
TEST(PlayListFiles, FailedSaveKeepsTheOldList) {
    testsupport::TempDir dir;
    const std::string name = dir / "list.pls";
    ASSERT_EQ(SavePls(ListOf(3, "old"), name.c_str(), 2), 1);
    const std::string old = testsupport::ReadFile(name);
    // The limit applies to a whole process, and a lowered hard limit can't normally be raised
    // again, so a child takes it and the test process stays free of it.
    const pid_t child = fork();
    if (child == 0) {
        // Writing past the limit raises this signal, which ends the process by default. When it is
        // ignored the write fails with an error instead, and that is the case the save has to
        // handle.
        signal(SIGXFSZ, SIG_IGN);
        // 1024 bytes are far too few: 500 lines like "File1=/music/new0.mp3" alone need at least
        // 11000.
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The result of the save travels back as the exit status. _exit stops the child here, so
        // it does not run the rest of the test as well.
        _exit(SavePls(ListOf(500, "new"), name.c_str(), 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself and not through a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0); // reported as failed
    EXPECT_EQ(testsupport::ReadFile(name), old);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"list.pls"});
}

// A save killed before its rename leaves its temporary file; the next save
// of that list removes it, but not one of a program still writing.
TEST(PlayListFiles, SaveRemovesWhatAKilledSaveLeft) {
    testsupport::TempDir dir;
    const std::string name = dir / "list.pls";
    // A temporary file is named after its list with a dot in front, then the writer's process
    // number, a further number and .tmp. This one belongs to the saved list and its writer has
    // ended, so it must go.
    const std::string stale = "." + std::string("list.pls.") + std::to_string(EndedProcess()) + ".0.tmp";
    // The parent of the test process is still running, so its file may be in use and must stay.
    const std::string live = ".list.pls." + std::to_string(getppid()) + ".3.tmp";
    // The writer has ended here too, but the file belongs to a different list, which a save of
    // list.pls must not touch.
    const std::string other = ".other.pls." + std::to_string(EndedProcess()) + ".0.tmp";
    for (const std::string &file : {stale, live, other})
        testsupport::WriteFile(dir / file, "[playlist]\nNumberOfEn");
    ASSERT_EQ(SavePls(ListOf(2, "x"), name.c_str(), 0), 1);
    std::vector<std::string> want{live, other, "list.pls"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FilesIn(dir.Path()), want);
}
