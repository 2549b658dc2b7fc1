/*
 * Turns M3U, PLS, XSPF and tab-separated plain lists into entries, gathers playable files from
 * directory trees, and writes a list back as PLS. For the first three formats the whole file is
 * read into a zero-ended buffer, together with a base directory taken from the file's own place; a
 * parser then cuts up that buffer in place and appends to the list given. A body already in memory
 * takes the same parsers through a copy. Names become full paths through ResolveEntryPath before
 * an entry is filled. The readers return how many entries they appended, and entries added before
 * a failure stay in the list.
 */
#include "player/playback/PlayListFiles.h"

#include "platform/dos/Dos.h"
#include "player/decoders/FormatDetect.h"
#include "player/core/Helpers.h"
#include "shared/ConfigFileIo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Cuts, in bytes, for the values taken from PLS and XSPF text. The path limits are applied again
// later, when a location is resolved.
constexpr std::size_t kTagLimit = 128;
constexpr std::size_t kLocationLimit = 1152;

std::string Bounded(std::string s, std::size_t limit) {
    if (s.size() > limit)
        s.resize(limit);
    return s;
}

// The size test comes first, because otherwise the start of the compared tail would lie before the
// start of s.
bool FileEndsNoCase(std::string_view s, std::string_view end) noexcept {
    return s.size() >= end.size() &&
           strncasecmp(s.data() + s.size() - end.size(), end.data(), end.size()) == 0;
}

// Splits a path without copying: everything before the returned index is the directory with its
// separator. For "Pop/a.mp3" the file part has 5 of 9 characters, so the index is 4 and the
// directory is "Pop/".
std::size_t FilePartAt(std::string_view path) noexcept {
    return path.size() - dos::FilePart(path).size();
}

// Works in place and keeps the length, so pointers into the same buffer stay valid.
void Backslashes(char *s) noexcept {
    for (; *s; ++s) {
        if (*s == '\\')
            *s = '/';
    }
}

// Turns each line into a C string within the buffer. A "\r\n" pair becomes two zeros, which
// ForEachLine sees as an empty line and skips, so all three kinds of line end work alike.
void ZeroLineEnds(char *text, std::size_t length) noexcept {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' || text[i] == '\n')
            text[i] = '\0';
    }
}

// The zero-separated lines of text[0..length), empty ones skipped.
template <typename Fn>
void ForEachLine(char *text, std::size_t length, Fn fn) {
    // The callbacks treat a line as a C string, so text[length] must exist and be zero: a last
    // line without a line end has no other terminator. The step of n + 1 may leave pos one past
    // length, which simply ends the loop.
    std::size_t pos = 0;
    while (pos < length) {
        char *line = text + pos;
        const std::size_t n = strnlen(line, length - pos);
        if (n > 0)
            fn(line);
        pos += n + 1;
    }
}

// Shared last step of the M3U and PLS parsers. When no entry can be made, the line is dropped and
// count stays, so count tells what was really appended.
void AddEntry(Playlist &list, const char *base, const char *name, const char *title,
              uint32_t length, std::size_t &count) {
    EntryPtr entry = NewEntry();
    if (!entry)
        return;
    const std::string path = ResolveEntryPath(base, name);
    SetEntryInfo(*entry, path.c_str(), title, length);
    AppendEntry(list, std::move(entry));
    ++count;
}

// The list's directory: the path part of its name, else the current
// directory, ending in '/' or ':'.
std::string ListDirectory(const char *name) {
    // The closing separator matters to both users: LoadPlainList puts names straight behind this
    // text, and FormatPls strips it as a prefix, so that what remains is a relative name.
    std::string dir = Bounded(std::string(dos::PathPart(name)), kEntryDirLimit);
    if (dir.empty())
        dir = Bounded(dos::GetCurrentDirName(), kEntryDirLimit);
    if (!dir.empty() && dir.back() != '/' && dir.back() != ':')
        dir += '/';
    return dir;
}

// ---- Drawer walk ----------------------------------------------------------

using DirId = std::pair<dev_t, ino_t>;

// Adds one drawer and everything below it: first the subdrawers in case-insensitive name order,
// each complete, then the drawer's own files in path order. Returns the number of entries added; a
// drawer that cannot be read, or was already visited, counts 0. The directory must not be empty,
// since its last character is examined; AddDirectory ensures that for the first call and
// subdrawers end in "/".
std::size_t AddDirectoryTree(Playlist &list, const std::string &directory,
                             const dos::Pattern *pattern, std::set<DirId> &visited) {
    struct stat st {};
    // The identity is device plus inode, since inode numbers are unique only within one device. It
    // is recorded before the contents are read, so a link back to a parent finds the parent
    // already marked.
    if (stat(dos::ResolvePath(directory).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    // A drawer reached again through a link is read once: no loop, no
    // repeated entries.
    if (!visited.insert({st.st_dev, st.st_ino}).second)
        return 0;

    std::string dir = directory;
    if (dir.back() != '/' && dir.back() != ':')
        dir += '/';
    std::vector<std::string> subdirs;
    // The files are collected apart from the caller's list, so that sorting and expanding them
    // leaves the entries already in that list where they are.
    Playlist files;
    const auto items = dos::ExamineDir(dir);
    if (!items)
        return 0;
    for (const dos::ExamineData &item : *items) {
        const std::string &leaf = item.name;
        if (FileEndsNoCase(leaf, ".info"))
            continue;
        const std::string full = dir + leaf;
        // Links are followed: a link to a drawer is a drawer.
        const auto examined = dos::ExamineObject(full);
        if (!examined)
            continue;
        if (examined->type == dos::EntryType::Drawer) {
            subdirs.push_back(full + "/");
        } else if (examined->type == dos::EntryType::File) {
            // The pattern is matched against the file's name: prefixes such
            // as "mod." would never match a whole path.
            if (pattern && !dos::MatchPatternNoCase(*pattern, leaf))
                continue;
            // Playlist files have to pass the pattern and this test as well; only what gets into
            // files can be expanded at the end.
            if (DetectFileFormat(kDetectForScan, full.c_str()) == FormatIndex::NotPlayable)
                continue;
            EntryPtr entry = NewEntry();
            if (!entry)
                continue;
            SetEntryInfo(*entry, full.c_str(), nullptr, 0);
            AppendEntry(files, std::move(entry));
        }
    }
    // Descending waits until the whole drawer has been read, because the order in which a
    // directory delivers its items is not sorted.
    std::sort(subdirs.begin(), subdirs.end(), [](const std::string &a, const std::string &b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    std::size_t count = 0;
    for (const std::string &sub : subdirs)
        count += AddDirectoryTree(list, sub, pattern, visited);
    count += ExpandPlaylists(files, list);
    return count;
}

// Common frame of the three whole-file loaders: finds the base directory, reads the file and hands
// both to parse. Returns 0 when the file cannot be opened or read or memory for the text is short;
// extra is the number of zero bytes kept behind the text and must be at least 1.
template <typename Parser>
std::size_t LoadWith(Playlist &list, const char *name, Parser parse, std::size_t extra) noexcept {
    if (name == nullptr)
        return 0;
    std::string base;
    // The lock serves only to get the full name, so that entries relative to the list still
    // resolve when name itself is relative. If no lock is given, base stays empty, the parser gets
    // null and relative names are kept as written.
    if (dos::FileLock lock = dos::Lock(name, dos::SHARED_LOCK)) {
        const std::string full = dos::NameFromLock(lock);
        base = Bounded(full.substr(0, FilePartAt(full)), kEntryDirLimit);
        if (!base.empty() && base.back() != '/' && base.back() != ':')
            base += '/';
        dos::UnLock(lock);
    }
    uint64_t size = 0;
    const dos::FileHandle file = dos::OpenInputFile(name, kMaxPlaylistFileBytes, &size);
    if (!file)
        return 0;
    const auto n = static_cast<std::size_t>(size);
    // The trailing () zeroes the whole buffer, which supplies the terminator the parsers rely on.
    // With 100 bytes read and extra 1, text[100] is the zero that ends the last line.
    std::unique_ptr<char[]> text(new (std::nothrow) char[n + extra]());
    if (!text)
        return 0;
    const int64_t got = dos::Read(file, text.get(), n);
    if (got < 0)
        return 0;
    // The parser gets the number of bytes really read, not the size found at opening, so a short
    // read does not add a tail of zeros to the text.
    return parse(list, base.empty() ? nullptr : base.c_str(), text.get(), static_cast<std::size_t>(got));
}

} // namespace

// Makes a name from a playlist into the path stored in an entry. URLs pass through, only cut to
// the limit; a name with a volume or a leading "/" ignores base; others are put behind it. With
// base "Work:Lists/", "Pop/a.mp3" becomes "Work:Lists/Pop/a.mp3", while "Music:a.mp3" stays as it
// is. A base must already end in its separator, as none is added here.
std::string ResolveEntryPath(const char *base, const char *name) noexcept {
    if (name == nullptr)
        return {};
    if (IsURL(name))
        return Bounded(name, kEntryPathLimit);
    const std::string_view n(name);
    const std::size_t split = FilePartAt(n);
    // Directory and file name are cut separately before they are joined, so an overlong directory
    // does not use up the file name's own limit.
    const std::string dir = Bounded(std::string(n.substr(0, split)), kEntryDirLimit);
    const std::string file = Bounded(std::string(n.substr(split)), kEntryFileLimit);
    const bool absolute = dir.find(':') != std::string::npos || (!dir.empty() && dir[0] == '/');
    if (absolute || base == nullptr)
        return Bounded(dir + file, kEntryPathLimit);
    return Bounded(base + dir + file, kEntryPathLimit);
}

// Reads the text line by line, changing it in place; text[length] must be zero. An "#EXTINF" line
// is only remembered, and the next path line uses it up. For "#EXTINF:123,Abc" followed by "a.mp3"
// the entry gets 123 seconds and the title "Abc".
std::size_t ParseM3u(Playlist &list, const char *base, char *text, std::size_t length) noexcept {
    if (text == nullptr)
        return 0;
    ZeroLineEnds(text, length);
    std::size_t count = 0;
    // Points into text behind the colon of the last "#EXTINF" line, or is null. It stays usable on
    // the next line because the parser alters only the path line itself.
    const char *info = nullptr;
    ForEachLine(text, length, [&](char *line) {
        if (std::strncmp(line, "#EXTINF", 7) == 0) {
            const char *p = line + 7;
            bool colon = false;
            // Skips blanks and colons in mixed order, at most 20 of each, so "#EXTINF: 123" and
            // "#EXTINF : 123" both leave p at the digits. A line without a colon among them gives
            // no info.
            for (int step = 0; step < 20; ++step) {
                if (*p == ' ')
                    ++p;
                if (*p == ':') {
                    ++p;
                    colon = true;
                }
            }
            info = colon ? p : nullptr;
            return;
        }
        // Another comment between "#EXTINF" and the path drops the remembered info, so it applies
        // only to a path line that follows it without such a line between.
        if (line[0] == '#') {
            info = nullptr;
            return;
        }
        Backslashes(line);
        if (info) {
            const char *comma = std::strchr(info, ',');
            char *end = nullptr;
            const long seconds = std::strtol(info, &end, 10);
            // A missing number or a negative one, such as the usual -1 for streams, becomes 0, the
            // entry's value for an unknown length. The title is still used in that case.
            const bool haveSeconds = end != info && seconds >= 0;
            AddEntry(list, base, line, comma ? comma + 1 : nullptr,
                     haveSeconds ? static_cast<uint32_t>(std::min<long>(seconds, UINT32_MAX)) : 0,
                     count);
        } else {
            AddEntry(list, base, line, nullptr, 0, count);
        }
        info = nullptr;
    });
    return count;
}

// Collects the File, Title and Length lines of one number and adds the entry when the number
// changes or the text ends. The lines of an entry must therefore stand together, though their
// order among themselves is free. Lines with other keys, such as "[playlist]" or
// "NumberOfEntries", are ignored.
std::size_t ParsePls(Playlist &list, const char *base, char *text, std::size_t length) noexcept {
    if (text == nullptr)
        return 0;
    ZeroLineEnds(text, length);
    std::size_t count = 0;
    std::string file, title;
    bool haveFile = false;
    // Here -99 means that no length was seen. It is handled like 0 or -1: emit passes on only
    // values above 0, and 0 stands for unknown.
    long entryLength = -99;
    long current = -1;
    // The last number read from a key. A key without digits makes strtol return 0 and leaves this
    // unchanged, so the line counts as part of the entry before it.
    long lastSeen = -1;
    // Without a File line there is nothing to play, so a title or length alone adds no entry. An
    // empty title is passed as null, which lets SetEntryInfo take the display text from the path.
    auto emit = [&]() {
        if (!haveFile)
            return;
        Backslashes(file.data());
        AddEntry(list, base, file.c_str(), title.empty() ? nullptr : title.c_str(),
                 entryLength > 0 ? static_cast<uint32_t>(entryLength) : 0, count);
    };
    ForEachLine(text, length, [&](char *line) {
        enum { kFile, kTitle, kLength } key;
        std::size_t keyLength;
        if (strncasecmp(line, "File", 4) == 0) {
            key = kFile;
            keyLength = 4;
        } else if (strncasecmp(line, "Title", 5) == 0) {
            key = kTitle;
            keyLength = 5;
        } else if (strncasecmp(line, "Length", 6) == 0) {
            key = kLength;
            keyLength = 6;
        } else {
            return;
        }
        char *p = line + keyLength;
        char *end = nullptr;
        const long index = std::strtol(p, &end, 10);
        if (index > 0)
            lastSeen = index;
        const long lineIndex = lastSeen;
        p = end;
        if (*p)
            ++p; // the separator
        // Skips blanks and equal signs left over after the separator. In "File1 = a.mp3" the
        // number ends at the blank, which the step above passes; this loop then takes "=" and the
        // next blank and leaves p at "a.mp3".
        for (int step = 0; step < 16; ++step) {
            if (*p == ' ')
                ++p;
            if (*p == '=')
                ++p;
        }
        if (lineIndex != current) {
            // At the first numbered line there is no earlier entry to close, so only the number is
            // taken over.
            if (current != -1) {
                emit();
                file.clear();
                title.clear();
                haveFile = false;
                entryLength = -99;
            }
            current = lineIndex;
        }
        switch (key) {
        case kFile:
            file = Bounded(p, kLocationLimit);
            haveFile = true;
            break;
        case kTitle:
            title = Bounded(p, kTagLimit);
            break;
        case kLength:
            entryLength = std::atol(p);
            break;
        }
    });
    // No later number closes the last entry, so it is added here.
    emit();
    return count;
}

// Scans for a few exact tags, in any case, instead of parsing the XML as a tree; a tag with
// attributes is not matched. Text that fails the IsXspfData test gives 0 entries. The values found
// are copied, so the text itself is not changed.
std::size_t ParseXspf(Playlist &list, const char *base, char *text, std::size_t length) noexcept {
    if (text == nullptr || length <= 5 || !IsXspfData(text, length))
        return 0;
    // Checks the bounds before comparing, so a tag cut off by the end of the text does not match.
    const auto at = [&](std::size_t p, std::string_view tag) {
        return p + tag.size() <= length && strncasecmp(text + p, tag.data(), tag.size()) == 0;
    };
    // The value after an opening tag: up to 16 blanks skipped, up to the next '<'.
    const auto value = [&](std::size_t p, std::size_t limit) {
        for (int i = 0; i < 16 && p < length && text[p] == ' '; ++i)
            ++p;
        std::size_t e = p;
        while (e < length && text[e] != '<' && text[e] != '\0')
            ++e;
        return Bounded(std::string(text + std::min(p, length), e > p ? e - p : 0), limit);
    };
    // One pass over the tags. A track ends at its "</track>", or where the
    // next one begins when it has none, so that no part of the text is read
    // twice: an unclosed track cannot make the work or the list grow with
    // the square of the text.
    std::size_t count = 0;
    bool inTrack = false;
    std::string title, creator;
    std::vector<std::string> locations;
    // Each location of a track becomes an entry of its own, all with the same creator and title.
    // SetEntryInfo has to run first: it supplies a display text, and SetEntryArtistTitle replaces
    // the display text only when there is one. Clearing everything keeps the values out of the
    // next track.
    const auto emit = [&]() {
        for (std::string &location : locations) {
            Backslashes(location.data());
            EntryPtr entry = NewEntry();
            if (!entry)
                continue;
            const std::string path = ResolveEntryPath(base, location.c_str());
            SetEntryInfo(*entry, path.c_str(), nullptr, 0);
            SetEntryArtistTitle(*entry, creator.c_str(), title.c_str());
            AppendEntry(list, std::move(entry));
            ++count;
        }
        locations.clear();
        title.clear();
        creator.clear();
        inTrack = false;
    };
    try {
        // The condition keeps length - 10 - p above zero, so the size given to memchr cannot wrap.
        // A "<" in the last 10 bytes is not looked at; if that is the closing tag of the last
        // track, the emit after the loop adds the track.
        for (std::size_t p = 0; p + 10 < length; ++p) {
            const void *open = std::memchr(text + p, '<', length - 10 - p);
            if (open == nullptr)
                break;
            p = static_cast<std::size_t>(static_cast<const char *>(open) - text);
            if (at(p, "<track>")) {
                if (inTrack)
                    emit();
                // Tags before the first track or between tracks are passed over, so the playlist's
                // own title does not end up on a track.
                inTrack = true;
            } else if (!inTrack) {
                continue;
            } else if (at(p, "</track>")) {
                emit();
            } else if (at(p, "<title>")) {
                title = value(p + 7, kTagLimit);
            } else if (at(p, "<creator>")) {
                creator = value(p + 9, kTagLimit);
            } else if (at(p, "<location>")) {
                locations.push_back(value(p + 10, kLocationLimit));
            }
        }
        if (inTrack)
            emit();
    } catch (const std::bad_alloc &) {
    }
    return count;
}

std::size_t LoadM3u(Playlist &list, const char *name) noexcept {
    return LoadWith(list, name, ParseM3u, 1);
}
// Parses a playlist that is already in memory. The body is copied because the parsers write into
// their text, and a zero is put behind it that length does not count. Kinds that are not
// playlists, or a failed copy, give 0.
std::size_t ParsePlaylistBody(Playlist &list, StreamContentKind kind, const char *base,
                              std::string_view body) noexcept {
    if (!IsPlaylistKind(kind))
        return 0;
    std::string text;
    try {
        text.assign(body);
    } catch (...) {
        return 0;
    }
    const std::size_t length = text.size();
    text.push_back('\0');
    switch (kind) {
    case StreamContentKind::Pls: return ParsePls(list, base, text.data(), length);
    case StreamContentKind::M3u: return ParseM3u(list, base, text.data(), length);
    case StreamContentKind::Xspf: return ParseXspf(list, base, text.data(), length);
    case StreamContentKind::None:
    case StreamContentKind::Unknown:
    case StreamContentKind::Mpeg:
    case StreamContentKind::Aac:
    case StreamContentKind::Vorbis:
    case StreamContentKind::Opus:
        break;
    }
    return 0;
}

std::size_t LoadPls(Playlist &list, const char *name) noexcept {
    return LoadWith(list, name, ParsePls, 2);
}
std::size_t LoadXspf(Playlist &list, const char *name) noexcept {
    return LoadWith(list, name, ParseXspf, 1);
}

// Reads a list with one entry per line, its fields separated by tabs: the path first, the length
// last, and with three tabs artist and title between them. "a.mp3", "X", "Y" and "215 seconds"
// give artist X, title Y and 215 seconds. Lines that are empty or begin with "#" are skipped.
std::size_t LoadPlainList(Playlist &list, const char *name) noexcept {
    if (name == nullptr)
        return 0;
    const std::string dir = ListDirectory(name);
    dos::FileHandle input = dos::OpenInputFile(name, kMaxPlaylistFileBytes);
    if (!input)
        return 0;
    // Until fdopen has succeeded the handle still owns the descriptor; releasing it only
    // afterwards means that exactly one of the two owns it at any time.
    FILE *file = ::fdopen(input.Fd(), "r");
    if (!file)
        return 0;
    (void)input.Release(); // the stream closes it now
    std::size_t count = 0;
    char line[kEntryPathLimit + 3];
    while (std::fgets(line, static_cast<int>(kEntryPathLimit + 1), file)) {
        // Tabs are counted up to the line end and before the line is cut, because the cutting
        // below replaces them with zeros and their number decides what each field means.
        int tabs = 0;
        for (char *c = line; *c && *c != '\n' && *c != '\r'; ++c)
            tabs += *c == '\t';
        const bool absolute = std::strchr(line, ':') != nullptr || line[0] == '/';
        // The fields point into line and hold only until the next fgets, so all of them are used
        // within this pass.
        std::vector<const char *> fields{line};
        for (char *c = line; *c; ++c) {
            if (*c == '\t' || *c == '\n' || *c == '\r') {
                if (*c == '\t')
                    fields.push_back(c + 1);
                *c = '\0';
            }
        }
        if (line[0] == '\0' || line[0] == '#')
            continue;
        const auto field = [&](std::size_t k) -> const char * {
            return k < fields.size() ? fields[k] : "";
        };
        const std::string path = Bounded(absolute ? std::string(line) : dir + line, kEntryPathLimit);
        // With more than three tabs, or none, no field is taken as the length. A field that does
        // not start with a number, or holds a negative one, also gives 0 for unknown.
        const char *lengthField = tabs == 1 ? field(1) : tabs == 2 ? field(2) : tabs == 3 ? field(3) : nullptr;
        long seconds = 0;
        if (lengthField == nullptr || std::sscanf(lengthField, "%ld seconds", &seconds) != 1 || seconds < 0)
            seconds = 0;
        EntryPtr entry = NewEntry();
        if (!entry)
            continue;
        SetEntryInfo(*entry, path.c_str(), nullptr, static_cast<uint32_t>(seconds));
        if (tabs == 3)
            SetEntryArtistTitle(*entry, field(1), field(2));
        AppendEntry(list, std::move(entry));
        ++count;
    }
    std::fclose(file);
    return count;
}

// Builds the text of a PLS file. Level 0 writes only the paths, 1 adds the known lengths, 2 also
// the titles. All lines of one number are written together, as ParsePls needs to rebuild the
// entry. May throw when memory is short; SavePls catches that.
std::string FormatPls(const Playlist &list, std::string_view dir, int level) {
    const std::size_t n = CountEntries(list);
    // Holds only the fixed words and numbers. Paths and titles can be longer than this, so they
    // are appended straight to text.
    char line[64];
    std::snprintf(line, sizeof line, "[playlist]\nNumberOfEntries=%zu\n", n);
    std::string text = line;
    for (std::size_t i = 0; i < n; ++i) {
        const PlaylistEntry &e = *list.entries[i];
        std::string_view path = e.path;
        // A path below the list's own directory is written relative to it, so the list and its
        // files can be moved together. With dir "Work:Lists/", "Work:Lists/Pop/a.mp3" is written
        // as "Pop/a.mp3", and loading puts the base in front again.
        if (!dir.empty() && path.size() >= dir.size() &&
            strncasecmp(path.data(), dir.data(), dir.size()) == 0)
            path.remove_prefix(dir.size());
        std::snprintf(line, sizeof line, "File%zu=", i + 1);
        (text += line).append(path) += '\n';
        if (level >= 2 && !e.name.empty()) {
            // A line break in a tag's title would end the line and start
            // another the reader takes as its own.
            std::string title = e.name;
            std::replace_if(title.begin(), title.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
            std::snprintf(line, sizeof line, "Title%zu=", i + 1);
            (text += line).append(title) += '\n';
        }
        if (level >= 1 && e.length != 0) {
            std::snprintf(line, sizeof line, "Length%zu=%u\n", i + 1, e.length);
            text += line;
        }
    }
    text += "Version=2\n";
    return text;
}

// Returns 1 for success and 0 for failure. An empty list counts as success but writes nothing, so
// a file already under that name stays as it is.
int SavePls(const Playlist &list, const char *name, int level) noexcept {
    if (name == nullptr)
        return 0;
    if (CountEntries(list) == 0)
        return 1;
    // Written whole to a new file beside the old one and renamed over it:
    // a full disk or a kill during the save leaves the old list as it was.
    std::string text;
    try {
        text = FormatPls(list, ListDirectory(name), level);
    } catch (...) {
        return 0;
    }
    RemoveStaleTempFiles(name);
    return WriteFileReplacing(name, text) ? 1 : 0;
}

// Passes 0 as current and drops the returned position, so it suits lists in which no current entry
// has to be followed.
void SortListByPath(Playlist &list) noexcept { (void)SortList(list, kSortByPath, 0); }

std::size_t ExpandPlaylists(Playlist &source, Playlist &destination) noexcept {
    if (source.entries.empty())
        return 0;
    SortListByPath(source);
    std::vector<EntryPtr> taken;
    taken.swap(source.entries);
    std::size_t count = 0;
    for (EntryPtr &entry : taken) {
        const std::string &path = entry->path;
        // The size test leaves out a path that consists of the suffix alone.
        if (path.size() > 4 && FileEndsNoCase(path, ".pls")) {
            count += LoadPls(destination, path.c_str());
        } else if (path.size() > 4 && FileEndsNoCase(path, ".m3u")) {
            count += LoadM3u(destination, path.c_str());
        } else {
            AppendEntry(destination, std::move(entry));
            ++count;
        }
    }
    return count;
}

std::size_t AddDirectory(Playlist &list, const char *directory, const char *pattern) noexcept {
    if (directory == nullptr || *directory == '\0')
        return 0;
    dos::Pattern parsed;
    // A pattern that cannot be parsed is ignored, as when there is none.
    const bool usePattern = pattern && dos::ParsePatternNoCase(pattern, parsed) >= 0;
    // Shared by the whole walk but made anew for each call, so adding the same directory a second
    // time adds its files again.
    std::set<DirId> visited;
    try {
        return AddDirectoryTree(list, directory, usePattern ? &parsed : nullptr, visited);
    } catch (const std::exception &) {
        return 0; // out of memory while walking; what was added stays
    }
}
