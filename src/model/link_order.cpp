/*
 * Keeps a connector's link array and the order byte carried by its links in step. The byte is
 * reached through a member pointer, so a caller must pass the field that belongs to the list at
 * hand. A change made by Insert, Remove or Move ends by rewriting the bytes from the array
 * positions, while Sort works the other way and arranges the array by the bytes it finds.
 */
#include "model/link_order.h"

#include <algorithm>

#include "model/link.h"

namespace linkorder {

CLink* At(const CObArray& links, int i) { return static_cast<CLink*>(links.GetAt(i)); }

std::vector<CLink*> Snapshot(const CObArray& links) {
    std::vector<CLink*> copy;
    copy.reserve(size_t(links.GetSize()));
    for (int i = 0; i < links.GetSize(); ++i)
        copy.push_back(At(links, i));
    return copy;
}

int PlaceOf(const CObArray& links, const CLink* link) {
    for (int i = 0; i < links.GetSize(); ++i)
        if (At(links, i) == link)
            return std::min(i, 255);
    return -1;
}

void Renumber(CObArray& links, OrderField order) {
    for (int i = 0; i < links.GetSize(); ++i)
        At(links, i)->*order = BYTE(std::min(i, 255));
}

// Renumbering wins over sorting when both are asked. For a sort the link must already carry its
// number, since that decides its place; the result is still the index it was appended at.
int Add(CObArray& links, CLink* link, bool renumber, bool sort, OrderField order) {
    const int pos = links.Add(link);
    if (renumber)
        Renumber(links, order);
    else if (sort)
        Sort(links, order);
    else
        link->*order = BYTE(std::min(pos, 255));
    return pos;
}

void Insert(CObArray& links, CLink* link, OrderField order) {
    for (int i = 0; i < links.GetSize(); ++i)
        if (At(links, i) == link) {
            Renumber(links, order);
            return;
        }
    // A number beyond the list, such as 5 with three links present, appends.
    if (link->*order >= links.GetSize())
        links.Add(link);
    else
        links.InsertAt(link->*order, link);
    Renumber(links, order);
}

void Remove(CObArray& links, CLink* link, OrderField order) {
    for (int i = 0; i < links.GetSize(); ++i)
        if (At(links, i) == link) {
            link->*order = BYTE(std::min(i, 255));
            links.RemoveAt(i);
            break;
        }
    Renumber(links, order);
}

void Move(CObArray& links, int from, int to, OrderField order) {
    const int n = links.GetSize();
    if (n == 0 || from < -1 || to < -1 || from > n || to > n)
        return;
    if (from == -1)
        from = n - 1;
    if (to == from || from >= n)
        return;
    CObject* moved = links.GetAt(from);
    links.RemoveAt(from);
    // The target counts positions after the removal: moving 0 to 2 in A B C D gives B C A D.
    if (to == -1 || to >= links.GetSize())
        links.Add(moved);
    else
        links.InsertAt(to, moved);
    Renumber(links, order);
}

void Sort(CObArray& links, OrderField order) {
    if (links.GetSize() < 2)
        return;
    std::vector<CLink*> sorted = Snapshot(links);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [order](const CLink* a, const CLink* b) { return a->*order < b->*order; });
    for (int i = 0; i < links.GetSize(); ++i)
        links.SetAt(i, sorted[size_t(i)]);
}

} // namespace linkorder
