// Exec lists over two sentinels held in the list record.
#include "platform/exec/ExecLists.h"

namespace exec {

namespace {

// Needs pred to have a successor, so pred may be the head sentinel but not the tail one.
void LinkAfter(MinNode *pred, MinNode *node) noexcept
{
    MinNode *succ = pred->mln_Succ;
    node->mln_Pred = pred;
    node->mln_Succ = succ;
    pred->mln_Succ = node;
    succ->mln_Pred = node;
}

} // namespace

void AddTail(MinList *list, MinNode *node) noexcept
{
    LinkAfter(list->tail_.mln_Pred, node);
}

// The caller keeps other threads off the list; nothing here locks.
void Remove(MinNode *node) noexcept
{
    if (!node->mln_Succ || !node->mln_Pred) {
        return; // not on a list
    }
    node->mln_Pred->mln_Succ = node->mln_Succ;
    node->mln_Succ->mln_Pred = node->mln_Pred;
    // Cleared links make a second Remove of this node return early.
    node->mln_Succ = nullptr;
    node->mln_Pred = nullptr;
}

MinNode *RemHead(MinList *list) noexcept
{
    MinNode *n = GetHead(list);
    if (n) {
        Remove(n);
    }
    return n;
}

void Insert(MinList *list, MinNode *node, MinNode *pred) noexcept
{
    // With a null pred the node goes behind the head sentinel and becomes first.
    LinkAfter(pred ? pred : &list->head_, node);
}

} // namespace exec
