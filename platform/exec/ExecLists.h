// Node types, signal bits, memory flags and lists (part of Exec.h).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace exec {

// ---------------------------------------------------------------------------
// Node types, signal bits, memory flags

constexpr uint8_t NT_UNKNOWN = 0;
constexpr uint8_t NT_TASK = 1;
constexpr uint8_t NT_DEVICE = 3;
constexpr uint8_t NT_MSGPORT = 4;
constexpr uint8_t NT_MESSAGE = 5;
constexpr uint8_t NT_FREEMSG = 6;
constexpr uint8_t NT_REPLYMSG = 7;
constexpr uint8_t NT_LIBRARY = 9;
constexpr uint8_t NT_FONT = 12;
constexpr uint8_t NT_PROCESS = 13;
constexpr uint8_t NT_SIGNALSEM = 15;
constexpr uint8_t NT_USER = 254;

// The break signals. CTRL_C is what SIGINT/SIGTERM deliver to the main task.
constexpr uint32_t SIGBREAKB_CTRL_C = 12;
constexpr uint32_t SIGBREAKF_CTRL_C = 1u << 12;
constexpr uint32_t SIGBREAKF_CTRL_D = 1u << 13;
constexpr uint32_t SIGBREAKF_CTRL_E = 1u << 14;
constexpr uint32_t SIGBREAKF_CTRL_F = 1u << 15;
// Bits AllocSignal(-1) may hand out; bits 0-15 are the layer's own.
constexpr uint32_t kUserSignalMask = 0xFFFF0000u;

constexpr uint32_t MEMF_ANY = 0;
constexpr uint32_t MEMF_PUBLIC = 1u << 0;
constexpr uint32_t MEMF_PRIVATE = 1u << 11;
constexpr uint32_t MEMF_SHARED = 1u << 12;
constexpr uint32_t MEMF_CLEAR = 1u << 16;

// ---------------------------------------------------------------------------
// Lists
//
// Doubly linked lists with two sentinels inside the list record, so a list
// must not be copied or moved while it holds nodes. Records derive from Node
// (or MinNode) and are cast back by the owner. Nothing here locks: the
// owner guards a shared list with a semaphore.

struct MinNode {
    MinNode *mln_Succ = nullptr;
    MinNode *mln_Pred = nullptr;
};

struct Node : MinNode {
    uint8_t ln_Type = NT_UNKNOWN;
    int8_t ln_Pri = 0;
    const char *ln_Name = nullptr;
};

struct MinList {
    MinList() noexcept { NewList(); }
    MinList(const MinList &) = delete;
    MinList &operator=(const MinList &) = delete;
    // Empties the list without touching the nodes it held.
    void NewList() noexcept
    {
        head_.mln_Succ = &tail_;
        head_.mln_Pred = nullptr;
        tail_.mln_Succ = nullptr;
        tail_.mln_Pred = &head_;
    }
    MinNode head_;
    MinNode tail_;
};

struct List : MinList {
    uint8_t lh_Type = NT_UNKNOWN;
};

inline void NewList(MinList *list) noexcept { list->NewList(); }

// True when the list holds no node.
[[nodiscard]] inline bool IsListEmpty(const MinList *list) noexcept
{
    return list->head_.mln_Succ == &list->tail_;
}

void AddTail(MinList *list, MinNode *node) noexcept;
// Unlinks the node from whatever list holds it.
void Remove(MinNode *node) noexcept;
// Unlink and return the first node, or nullptr when empty.
MinNode *RemHead(MinList *list) noexcept;
// Inserts after `pred`; a null `pred` inserts at the head.
void Insert(MinList *list, MinNode *node, MinNode *pred) noexcept;

// Walking: first/last node or nullptr; the next/previous node or nullptr at
// the end. Safe to call GetSucc before removing the current node.
[[nodiscard]] inline MinNode *GetHead(const MinList *list) noexcept
{
    MinNode *n = list->head_.mln_Succ;
    return n->mln_Succ ? n : nullptr;
}
[[nodiscard]] inline MinNode *GetTail(const MinList *list) noexcept
{
    MinNode *n = list->tail_.mln_Pred;
    return n->mln_Pred ? n : nullptr;
}
[[nodiscard]] inline MinNode *GetSucc(const MinNode *node) noexcept
{
    MinNode *n = node->mln_Succ;
    return n && n->mln_Succ ? n : nullptr;
}
[[nodiscard]] inline MinNode *GetPred(const MinNode *node) noexcept
{
    MinNode *n = node->mln_Pred;
    return n && n->mln_Pred ? n : nullptr;
}
[[nodiscard]] inline Node *GetHead(const List *list) noexcept
{
    return static_cast<Node *>(GetHead(static_cast<const MinList *>(list)));
}
[[nodiscard]] inline Node *GetTail(const List *list) noexcept
{
    return static_cast<Node *>(GetTail(static_cast<const MinList *>(list)));
}
[[nodiscard]] inline Node *GetSucc(const Node *node) noexcept
{
    return static_cast<Node *>(GetSucc(static_cast<const MinNode *>(node)));
}
[[nodiscard]] inline Node *GetPred(const Node *node) noexcept
{
    return static_cast<Node *>(GetPred(static_cast<const MinNode *>(node)));
}

// Range-for over a list as records of type T (which derives from the node
// type): `for (Entry *e : Nodes<Entry>(&list))`. The next node is read before
// the loop body runs, so the body may Remove() the current one.
template <typename T, typename L = List>
class NodeRange {
public:
    explicit NodeRange(const L *list) noexcept : list_(list) {}
    class Iterator {
    public:
        explicit Iterator(MinNode *n) noexcept : cur_(n), next_(n ? GetSucc(n) : nullptr) {}
        T *operator*() const noexcept { return static_cast<T *>(cur_); }
        Iterator &operator++() noexcept
        {
            cur_ = next_;
            next_ = cur_ ? GetSucc(cur_) : nullptr;
            return *this;
        }
        bool operator!=(const Iterator &o) const noexcept { return cur_ != o.cur_; }

    private:
        MinNode *cur_;
        MinNode *next_;
    };
    Iterator begin() const noexcept { return Iterator(GetHead(static_cast<const MinList *>(list_))); }
    Iterator end() const noexcept { return Iterator(nullptr); }

private:
    const L *list_;
};
template <typename T = Node>
[[nodiscard]] NodeRange<T, List> Nodes(const List *list) noexcept { return NodeRange<T, List>(list); }

} // namespace exec
