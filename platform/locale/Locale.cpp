/*
 * Turns a catalog file into a map from number to text and answers lookups from it. OpenCatalog
 * derives directory names from the environment, tries them in order under the root and passes each
 * path to OpenCatalogFile, whose reader parses the IFF data. The root is the only shared state
 * that changes, and a mutex guards it. Exceptions end in the two open functions, which return null
 * instead.
 */
#include "platform/locale/Locale.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/dos/Dos.h"
#include "platform/iffparse/IffParse.h"
#include "platform/locale/LocaleInternal.h"

namespace locale {

namespace {

constexpr const char *kLangVariable = "LANG";
constexpr const char *kDefaultRoot = "PROGDIR:Catalogs";
// Far above any catalog of texts; a larger file is no catalog.
constexpr uint64_t kMaxCatalogBytes = 16u << 20;

constexpr uint32_t ID_CTLG = iffparse::MakeId('C', 'T', 'L', 'G');
constexpr uint32_t ID_STRS = iffparse::MakeId('S', 'T', 'R', 'S');

struct LocaleState {
    std::mutex lock;
    // Empty means kDefaultRoot.
    std::string root;
};

LocaleState &State()
{
    static LocaleState state;
    return state;
}

// The caller must have checked that four bytes are there. The bytes 0, 0, 1, 2 give 258 on any
// host.
uint32_t ReadBigEndian(const uint8_t *bytes) noexcept
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};

} // namespace

struct Catalog {
    // GetCatalogStr hands out pointers into these strings, so the map must not change once the
    // catalog is in use.
    std::unordered_map<int32_t, std::string> strings;
};

std::vector<std::string> LanguageDirectories(std::string_view lang)
{
    // "de_DE.UTF-8@euro" -> "de_DE", then "de".
    lang = lang.substr(0, lang.find_first_of(".@"));
    std::string_view code = lang.substr(0, lang.find('_'));
    // "C.UTF-8" has been cut to "C" and "en_GB" has the code "en", so both end here.
    if (code.empty() || code == "C" || code == "POSIX" || code == "en")
        return {};
    std::vector<std::string> dirs;
    // A plain "de" equals its code and is listed once.
    if (lang.size() > code.size())
        dirs.emplace_back(lang);
    dirs.emplace_back(code);
    return dirs;
}

void SetCatalogRoot(const std::string &root)
{
    auto &state = State();
    std::lock_guard guard(state.lock);
    state.root = root;
}

namespace {

Catalog *ReadCatalog(const std::string &path)
{
    // Opened as every settings file is: a FIFO or a device in a catalog's
    // place is refused at once and told, and the built-in texts serve.
    dos::SetIoErr(0);
    dos::FileHandle input = dos::OpenInputFile(path, kMaxCatalogBytes);
    if (!input) {
        (void)dos::TellInputRefusal("Tarnvale", path, dos::IoErr());
        return nullptr;
    }
    // Release follows only after fdopen succeeded, so the descriptor has one owner on either path.
    std::unique_ptr<std::FILE, FileCloser> file(fdopen(input.Fd(), "rb"));
    if (!file)
        return nullptr;
    (void)input.Release(); // the stream closes it now
    // Declared after file and so destroyed before it: CloseIFF must run while the stream is still
    // open.
    iffparse::IffPtr iff(iffparse::AllocIFF());
    if (!iff)
        return nullptr;
    iffparse::InitIFFasStdio(iff.get(), file.get());
    if (iffparse::OpenIFF(iff.get(), iffparse::IFFF_READ) != 0)
        return nullptr;
    iffparse::PropChunk(iff.get(), ID_CTLG, ID_STRS);
    iffparse::StopOnExit(iff.get(), ID_CTLG, iffparse::ID_FORM);
    // IFFERR_EOC means the CTLG form was read to its end and its properties can still be found. A
    // file with only other forms ends in IFFERR_EOF and gives null.
    if (iffparse::ParseIFF(iff.get(), iffparse::IFFPARSE_SCAN) != iffparse::IFFERR_EOC)
        return nullptr;
    auto catalog = std::make_unique<Catalog>();
    // STRS: per string an id, a length and the bytes, padded to 4.
    if (const iffparse::StoredProperty *strs = iffparse::FindProp(iff.get(), ID_CTLG, ID_STRS)) {
        auto *bytes = static_cast<const uint8_t *>(strs->data);
        uint64_t at = 0;
        // at never exceeds the size, so the subtraction cannot wrap. A rest shorter than one
        // 8-byte header is ignored.
        while (strs->size - at >= 8) {
            auto id = static_cast<int32_t>(ReadBigEndian(bytes + at));
            uint64_t length = ReadBigEndian(bytes + at + 4);
            at += 8;
            // One length beyond the chunk rejects the whole catalog, not just that string.
            if (length > strs->size - at)
                return nullptr;
            auto *text = reinterpret_cast<const char *>(bytes + at);
            // The text ends at its first zero byte, if any, and a repeated id keeps the last text.
            // A length of 5 then moves at by 8.
            catalog->strings[id] = std::string(text, strnlen(text, static_cast<size_t>(length)));
            // The last string's padding may be cut off: never step past the end.
            at = std::min<uint64_t>(at + ((length + 3) & ~uint64_t{3}), strs->size);
        }
    }
    return catalog.release();
}

} // namespace

Catalog *OpenCatalogFile(const std::string &path) noexcept
{
    try {
        return ReadCatalog(path);
    } catch (...) {
        return nullptr;
    }
}

Catalog *OpenCatalog(std::string_view name) noexcept
{
    try {
        const char *lang = std::getenv(kLangVariable);
        std::vector<std::string> dirs = LanguageDirectories(lang != nullptr ? lang : "");
        if (dirs.empty() || name.empty() || name.find('/') != std::string_view::npos)
            return nullptr;
        std::string root;
        {
            // The lock covers only the copy, so no file access happens under it.
            auto &state = State();
            std::lock_guard guard(state.lock);
            root = state.root.empty() ? kDefaultRoot : state.root;
        }
        root = dos::ResolvePath(root);
        if (root.empty())
            return nullptr;
        for (const std::string &dir : dirs) {
            // $LANG may hold a slash: "x_a/b" yields "x_a/b", skipped here, and then "x".
            if (dir.find('/') != std::string::npos || dir == "..")
                continue;
            // A damaged "de_DE" catalog gives null, so "de" is still tried.
            if (Catalog *catalog = OpenCatalogFile(root + "/" + dir + "/" + std::string(name)))
                return catalog;
        }
    } catch (...) {
    }
    return nullptr;
}

const char *GetCatalogStr(const Catalog *catalog, int32_t id, const char *builtIn) noexcept
{
    if (catalog == nullptr)
        return builtIn;
    auto found = catalog->strings.find(id);
    // A string that is present but empty is returned as it is, not replaced by builtIn.
    return found != catalog->strings.end() ? found->second.c_str() : builtIn;
}

void CloseCatalog(Catalog *catalog) noexcept
{
    delete catalog;
}

} // namespace locale
