/*
 * Parses IFF streams from a stdio file or from memory, keeping a stack of the chunks that are
 * currently open. The client allocates a handle, picks a source, declares the chunks it cares
 * about, opens the handle and calls ParseIFF until it returns an error or end code. ParseIFF
 * descends into groups, stores declared properties and collection items in the enclosing group's
 * context, and returns at declared stops. The Find functions then search the stack from the
 * innermost context outwards, so stored data lasts only as long as the context that owns it.
 */
#include "platform/iffparse/IffParse.h"

#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <map>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace iffparse {

namespace {

using Key = std::pair<uint32_t, uint32_t>; // type, id

// stored.data points into data. Moving a Property moves the vector's buffer along with it, so the
// pointer stays good when a PROP hands it to its parent.
struct Property {
    StoredProperty stored{};
    std::vector<uint8_t> data;
};

struct Item {
    CollectionItem item{};
    std::vector<uint8_t> data;
};

// Items link to each other by address through item.next, which a list keeps valid when it grows or
// is moved.
struct Collection {
    std::list<Item> items; // stable addresses; the newest first
};

// One open chunk. scan counts the body bytes consumed and never passes limit, so limit - scan
// cannot wrap. The 64-bit pair does the arithmetic; node is the view given to clients.
struct Context {
    ContextNode node{};
    uint64_t limit = 0; // bytes of the body, including a group's type
    uint64_t scan = 0;
    bool group = false;
    bool root = false;
    std::map<Key, Property> props;
    std::map<Key, Collection> collections;
};

bool IsGroupId(uint32_t id) noexcept
{
    return id == ID_FORM || id == ID_LIST || id == ID_CAT || id == ID_PROP;
}

uint32_t ReadBigEndian(const uint8_t *bytes) noexcept
{
    // Each byte is widened before shifting so that a high first byte does not overflow a signed
    // int. Bytes 0, 0, 1, 2 give 258.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

} // namespace

struct IffHandle {
    std::FILE *file = nullptr;
    std::span<const uint8_t> memory;
    bool useMemory = false;
    uint64_t memoryPos = 0;
    bool open = false;
    // The top context has ended but stays on the stack until the next ParseIFF call, so that the
    // client can still look at it and its properties after IFFERR_EOC.
    bool pendingPop = false;
    bool started = false;
    std::vector<Context> stack;
    std::set<Key> propDecls, collectionDecls, stopDecls, exitDecls;

    // Reads exactly count bytes; false on a short read.
    bool Read(void *buffer, size_t count) noexcept
    {
        if (useMemory) {
            // memoryPos never exceeds the size, so the subtraction cannot wrap.
            if (memory.size() - memoryPos < count)
                return false;
            std::copy_n(memory.data() + memoryPos, count, static_cast<uint8_t *>(buffer));
            memoryPos += count;
            return true;
        }
        return std::fread(buffer, 1, count, file) == count;
    }

    bool Skip(uint64_t count) noexcept
    {
        if (count == 0)
            return true;
        if (useMemory) {
            if (memory.size() - memoryPos < count)
                return false;
            memoryPos += count;
            return true;
        }
        // Pipes cannot seek; for them the bytes are read and thrown away below.
        if (count <= INT64_MAX && fseeko(file, static_cast<off_t>(count), SEEK_CUR) == 0)
            return true;
        uint8_t scratch[4096];
        while (count > 0) {
            size_t step = static_cast<size_t>(std::min<uint64_t>(count, sizeof scratch));
            if (!Read(scratch, step))
                return false;
            count -= step;
        }
        return true;
    }

    // The bytes left in the stream, or the largest value when it cannot be told.
    uint64_t StreamSize() const noexcept
    {
        if (useMemory)
            return memory.size() - memoryPos;
        struct stat info{};
        off_t at = ftello(file);
        if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && at >= 0 && at <= info.st_size)
            return static_cast<uint64_t>(info.st_size - at);
        return UINT64_MAX;
    }
};

namespace {

// Reads the rest of the current chunk into data, growing as bytes arrive so
// that a stated size never allocates more than the stream holds.
int32_t ReadRest(IffHandle &iff, Context &chunk, std::vector<uint8_t> &data) noexcept
{
    data.clear();
    // A stated size beyond the stream's end is damage: no room is made for it.
    if (chunk.limit - chunk.scan > iff.StreamSize())
        return IFFERR_MANGLED;
    while (chunk.scan < chunk.limit) {
        // At most 64 KiB is added per round: a rest of 70000 bytes takes steps of 65536 and 4464.
        // This matters where StreamSize cannot tell the length.
        size_t step = static_cast<size_t>(std::min<uint64_t>(chunk.limit - chunk.scan, 65536));
        size_t used = data.size();
        data.resize(used + step);
        if (!iff.Read(data.data() + used, step))
            return IFFERR_MANGLED;
        chunk.scan += step;
    }
    chunk.node.scan = static_cast<uint32_t>(chunk.scan);
    return 0;
}

// Leaves the top context: skips what is left of it and its pad byte, and
// hands a PROP group's properties to the group around it.
int32_t PopContext(IffHandle &iff) noexcept
{
    Context &top = iff.stack.back();
    // Chunks start on even offsets, so an odd size is followed by one byte that the size does not
    // count.
    uint64_t pad = top.node.size & 1;
    if (!iff.Skip(top.limit - top.scan))
        return IFFERR_MANGLED;
    Context popped = std::move(iff.stack.back());
    iff.stack.pop_back();
    Context &parent = iff.stack.back();
    // The 8 header bytes were counted when the chunk was entered. A chunk of size 5 thus moves its
    // parent by 8, then 5, then 1 for the pad: 14 in all.
    parent.scan += popped.limit;
    // A pad byte beyond a group's stated end is tolerated.
    if (pad != 0 && parent.limit - parent.scan >= pad) {
        // At the top level the last pad byte may be missing when the stream simply ends there.
        if (!iff.Skip(pad))
            return parent.root ? 0 : IFFERR_MANGLED;
        parent.scan += pad;
    }
    // Keys carry the PROP's own type, so a later FORM of that type inside the same LIST finds
    // these as defaults.
    if (popped.node.id == ID_PROP) {
        for (auto &[key, prop] : popped.props)
            parent.props[key] = std::move(prop);
        for (auto &[key, collection] : popped.collections)
            parent.collections[key] = std::move(collection);
    }
    return 0;
}

void StoreProperty(Context &owner, Key key, std::vector<uint8_t> data) noexcept
{
    // A second property with the same key in the same context replaces the first.
    Property &prop = owner.props[key];
    prop.data = std::move(data);
    prop.stored.size = static_cast<uint32_t>(prop.data.size());
    prop.stored.data = prop.data.data();
}

void StoreCollectionItem(Context &owner, Key key, std::vector<uint8_t> data) noexcept
{
    Collection &collection = owner.collections[key];
    // Taken before the insertion, while the front is still the previous newest item.
    const CollectionItem *previous = collection.items.empty() ? nullptr : &collection.items.front().item;
    Item &item = collection.items.emplace_front();
    item.data = std::move(data);
    item.item.next = previous;
    item.item.size = static_cast<uint32_t>(item.data.size());
    item.item.data = item.data.data();
}

} // namespace

IffHandle *AllocIFF() noexcept
{
    return new (std::nothrow) IffHandle;
}

// The stdio file is left open; it stays the caller's to close. Null is accepted.
void FreeIFF(IffHandle *iff) noexcept
{
    delete iff;
}

void InitIFFasStdio(IffHandle *iff, std::FILE *file) noexcept
{
    iff->file = file;
    iff->useMemory = false;
}

// The bytes are not copied, so they must outlive the parsing.
void InitIFFasMemory(IffHandle *iff, std::span<const uint8_t> bytes) noexcept
{
    iff->memory = bytes;
    iff->memoryPos = 0;
    iff->useMemory = true;
}

int32_t OpenIFF(IffHandle *iff, int32_t mode) noexcept
{
    if (iff == nullptr || mode != IFFF_READ || (!iff->useMemory && iff->file == nullptr))
        return IFFERR_NOSCOPE;
    iff->stack.clear();
    // The root stands for the whole stream from its current position, as a group without header or
    // type. It lets top-level chunks go through the same code as nested ones and is never popped.
    Context root;
    root.root = true;
    root.group = true;
    root.limit = iff->StreamSize();
    iff->stack.push_back(std::move(root));
    iff->pendingPop = false;
    iff->started = false;
    iff->open = true;
    return 0;
}

// Frees the stored properties and collections with their contexts. The declarations stay and apply
// again after another OpenIFF.
void CloseIFF(IffHandle *iff) noexcept
{
    if (iff == nullptr)
        return;
    iff->stack.clear();
    iff->open = false;
    iff->pendingPop = false;
}

// Declarations are looked up when a chunk is entered, so they must precede the ParseIFF call that
// reaches it. Repeating one has no effect.
int32_t PropChunk(IffHandle *iff, uint32_t type, uint32_t id) noexcept
{
    iff->propDecls.insert({type, id});
    return 0;
}

int32_t CollectionChunk(IffHandle *iff, uint32_t type, uint32_t id) noexcept
{
    iff->collectionDecls.insert({type, id});
    return 0;
}

int32_t StopChunk(IffHandle *iff, uint32_t type, uint32_t id) noexcept
{
    iff->stopDecls.insert({type, id});
    return 0;
}

// The key is matched against groups as they end, for instance type ILBM with id FORM.
int32_t StopOnExit(IffHandle *iff, uint32_t type, uint32_t id) noexcept
{
    iff->exitDecls.insert({type, id});
    return 0;
}

// Each round does one thing: pop a finished context, end the current one, or enter the next chunk.
// Returns 0 with the entered chunk on top, IFFERR_EOC when a context ends, IFFERR_EOF after the
// last top-level chunk. In step mode every entry and exit returns; otherwise only declared ones
// do.
int32_t ParseIFF(IffHandle *iff, int32_t mode) noexcept
{
    if (iff == nullptr || !iff->open || iff->stack.empty())
        return IFFERR_NOSCOPE;
    const bool step = mode == IFFPARSE_STEP;
    for (;;) {
        if (iff->pendingPop) {
            iff->pendingPop = false;
            if (int32_t error = PopContext(*iff); error != 0)
                return error;
        }
        Context &top = iff->stack.back();
        if (!top.group) {
            // A data chunk the client stopped at: leave it now.
            iff->pendingPop = true;
            if (step)
                return IFFERR_EOC;
            continue;
        }
        if (top.scan >= top.limit) {
            if (top.root)
                return iff->started ? IFFERR_EOF : IFFERR_NOTIFF;
            iff->pendingPop = true;
            if (step || iff->exitDecls.count({top.node.type, top.node.id}) != 0)
                return IFFERR_EOC;
            continue;
        }
        if (top.limit - top.scan < 8) {
            // A few stray bytes after a complete top-level chunk count as the end of the stream,
            // but inside a group they are damage.
            if (top.root)
                return iff->started ? IFFERR_EOF : IFFERR_NOTIFF; // too short for a chunk
            return IFFERR_MANGLED;
        }
        uint8_t header[8];
        if (!iff->Read(header, sizeof header)) {
            if (top.root && iff->started)
                return IFFERR_EOF;
            return top.root ? IFFERR_NOTIFF : IFFERR_MANGLED;
        }
        top.scan += 8;
        Context chunk;
        chunk.node.id = ReadBigEndian(header);
        chunk.node.size = ReadBigEndian(header + 4);
        chunk.limit = chunk.node.size;
        if (top.root && !IsGroupId(chunk.node.id))
            return iff->started ? IFFERR_MANGLED : IFFERR_NOTIFF;
        // A child may not reach past its parent. With 8 bytes left after the header, size 8 fits
        // and size 9 is refused.
        if (chunk.limit > top.limit - top.scan)
            return IFFERR_MANGLED;
        iff->started = true;
        if (IsGroupId(chunk.node.id)) {
            uint8_t type[4];
            // The type is part of the group's size, so a group smaller than 4 cannot be valid, and
            // scan starts at 4.
            if (chunk.limit < 4 || !iff->Read(type, sizeof type))
                return IFFERR_MANGLED;
            chunk.node.type = ReadBigEndian(type);
            chunk.scan = 4;
            chunk.group = true;
            iff->stack.push_back(std::move(chunk));
            if (step)
                return 0;
            continue;
        }
        // A data chunk belongs to the type of the group around it.
        chunk.node.type = top.node.type;
        Key key{chunk.node.type, chunk.node.id};
        // push_back may move the contexts, which leaves top dangling; the owner is found again by
        // index.
        size_t ownerIndex = iff->stack.size() - 1;
        iff->stack.push_back(std::move(chunk));
        Context &entered = iff->stack.back();
        bool isProp = iff->propDecls.count(key) != 0;
        bool isItem = iff->collectionDecls.count(key) != 0;
        if (isProp || isItem) {
            std::vector<uint8_t> data;
            if (int32_t error = ReadRest(*iff, entered, data); error != 0)
                return error;
            Context &owner = iff->stack[ownerIndex];
            // A key declared as both is copied here, so that the collection below still has the
            // bytes to take.
            if (isProp)
                StoreProperty(owner, key, isItem ? data : std::move(data));
            if (isItem)
                StoreCollectionItem(owner, key, std::move(data));
        }
        // A stored chunk has been read to its end, so after a stop here ReadChunkBytes gives 0 and
        // the client takes the data from the Find functions.
        if (step || iff->stopDecls.count(key) != 0)
            return 0;
        // A chunk nobody asked for is popped in the next round, which skips its body unread.
        iff->pendingPop = true;
    }
}

const ContextNode *CurrentChunk(const IffHandle *iff) noexcept
{
    // The root alone is not a chunk, so a depth of one gives null.
    if (iff == nullptr || iff->stack.size() < 2)
        return nullptr;
    return &iff->stack.back().node;
}

int32_t ReadChunkBytes(IffHandle *iff, void *buffer, int32_t count) noexcept
{
    if (iff == nullptr || iff->stack.size() < 2 || count < 0)
        return IFFERR_NOSCOPE;
    Context &top = iff->stack.back();
    uint64_t left = top.limit - top.scan;
    // Reads stop at the chunk's end: with 10 bytes left, a request for 16 returns 10 and the next
    // returns 0.
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(count)));
    if (n > 0 && !iff->Read(buffer, n))
        return IFFERR_READ;
    top.scan += n;
    top.node.scan = static_cast<uint32_t>(top.scan);
    return static_cast<int32_t>(n);
}

const StoredProperty *FindProp(const IffHandle *iff, uint32_t type, uint32_t id) noexcept
{
    if (iff == nullptr)
        return nullptr;
    // Innermost first, so a FORM's own property wins over a default that a PROP left in the LIST
    // around it.
    for (auto it = iff->stack.rbegin(); it != iff->stack.rend(); ++it) {
        auto found = it->props.find({type, id});
        if (found != it->props.end())
            return &found->second.stored;
    }
    return nullptr;
}

const CollectionItem *FindCollection(const IffHandle *iff, uint32_t type, uint32_t id) noexcept
{
    if (iff == nullptr)
        return nullptr;
    for (auto it = iff->stack.rbegin(); it != iff->stack.rend(); ++it) {
        auto found = it->collections.find({type, id});
        // Gives the newest item of the nearest context that has any; next leads to the older ones
        // of that same context.
        if (found != it->collections.end() && !found->second.items.empty())
            return &found->second.items.front().item;
    }
    return nullptr;
}

} // namespace iffparse
