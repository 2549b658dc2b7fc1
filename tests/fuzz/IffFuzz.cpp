// One fuzz entry for IFF files read by our own code: the chunk walker step
// by step (every chunk entered, read in pieces and left), a scan with the
// declarations of a sampled sound (8SVX: header property, annotations,
// body), of the audio preferences (property and collection of a PREF form)
// and the catalog reader (CTLG strings) over the same bytes. Built as a
// libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed over its
// corpus by the tests.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/iffparse/IffParse.h"
#include "platform/locale/Locale.h"
#include "platform/locale/LocaleInternal.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

using namespace iffparse;

// Every chunk takes at least its 8-byte header from the stream, so a walk
// enters and leaves at most this many times; more is a walk without end.
size_t MaxSteps(size_t size) { return 2 * (size / 8 + 2); }

IffPtr OpenMemory(std::span<const uint8_t> bytes) {
    IffPtr iff(AllocIFF());
    if (!iff) return nullptr;
    InitIFFasMemory(iff.get(), bytes);
    if (OpenIFF(iff.get(), IFFF_READ) != 0) return nullptr;
    return iff;
}

void Step(std::span<const uint8_t> bytes) {
    IffPtr iff = OpenMemory(bytes);
    if (!iff) return;
    uint8_t piece[7];
    for (size_t step = 0;; ++step) {
        if (step > MaxSteps(bytes.size())) __builtin_trap();
        const int32_t result = ParseIFF(iff.get(), IFFPARSE_STEP);
        if (result == IFFERR_EOC) continue;
        if (result != 0) break;
        const ContextNode* chunk = CurrentChunk(iff.get());
        if (chunk == nullptr) __builtin_trap();
        if (chunk->id == ID_FORM || chunk->id == ID_LIST || chunk->id == ID_CAT || chunk->id == ID_PROP) continue;
        uint32_t read = 0;
        for (int32_t got; (got = ReadChunkBytes(iff.get(), piece, sizeof piece)) > 0;) read += uint32_t(got);
        if (read > chunk->size) __builtin_trap();
    }
}

void ScanSampledSound(std::span<const uint8_t> bytes) {
    IffPtr iff = OpenMemory(bytes);
    if (!iff) return;
    const uint32_t svx = MakeId('8', 'S', 'V', 'X');
    if (PropChunk(iff.get(), svx, MakeId('V', 'H', 'D', 'R')) != 0 ||
        CollectionChunk(iff.get(), svx, MakeId('A', 'N', 'N', 'O')) != 0 ||
        StopChunk(iff.get(), svx, MakeId('B', 'O', 'D', 'Y')) != 0)
        return;
    uint8_t body[512];
    for (int stop = 0; stop < 16 && ParseIFF(iff.get(), IFFPARSE_SCAN) == 0; ++stop) {
        if (const StoredProperty* header = FindProp(iff.get(), svx, MakeId('V', 'H', 'D', 'R')))
            if (header->size > 0 && header->data == nullptr) __builtin_trap();
        size_t items = 0;
        for (const CollectionItem* item = FindCollection(iff.get(), svx, MakeId('A', 'N', 'N', 'O')); item != nullptr;
             item = item->next)
            if (++items > MaxSteps(bytes.size())) __builtin_trap();
        while (ReadChunkBytes(iff.get(), body, sizeof body) > 0) {
        }
    }
}

void ScanPrefs(std::span<const uint8_t> bytes) {
    IffPtr iff = OpenMemory(bytes);
    if (!iff) return;
    const uint32_t pref = MakeId('P', 'R', 'E', 'F');
    const uint32_t ahiu = MakeId('A', 'H', 'I', 'U');
    if (PropChunk(iff.get(), pref, MakeId('A', 'H', 'I', 'G')) != 0 || CollectionChunk(iff.get(), pref, ahiu) != 0 ||
        StopOnExit(iff.get(), pref, ID_FORM) != 0)
        return;
    if (ParseIFF(iff.get(), IFFPARSE_SCAN) != IFFERR_EOC) return;
    for (const CollectionItem* item = FindCollection(iff.get(), pref, ahiu); item != nullptr; item = item->next) {
        const auto* unit = static_cast<const uint8_t*>(item->data);
        if (item->size >= 8 && unit[0] == 0) break;
    }
}

void ReadCatalog(const uint8_t* data, size_t size) {
    static const FuzzFile file(".catalog");
    if (!file.Write(data, size)) return;
    const locale::CatalogPtr catalog(locale::OpenCatalogFile(file.Path()));
    for (int32_t id : {0, 1, 2, 100})
        if (locale::GetCatalogStr(catalog.get(), id, "built-in") == nullptr) __builtin_trap();
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    Step(bytes);
    ScanSampledSound(bytes);
    ScanPrefs(bytes);
    ReadCatalog(data, size);
    return 0;
}
