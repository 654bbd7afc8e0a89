// The ordered link list both connector kinds keep; each link carries its place in the list as a
// byte (m_inOrder at inputs, m_outOrder at outputs), so one implementation serves both ends.
#pragma once
#include <vector>

#include "platform/base/containers.h"

class CLink;

namespace linkorder {

using OrderField = BYTE CLink::*;

CLink* At(const CObArray& links, int i);
// A copy of the list, for walks that change it.
std::vector<CLink*> Snapshot(const CObArray& links);

// The link's place in the list as an order number (capped as Renumber caps it); -1 when it is not
// in the list.
int PlaceOf(const CObArray& links, const CLink* link);
// Order numbers are bytes: links past the 256th share the last number and keep their place
// through the stable sort.
void Renumber(CObArray& links, OrderField order);
int Add(CObArray& links, CLink* link, bool renumber, bool sort, OrderField order);
// Puts a link back at its stored order number; a link already in the list is not added twice.
void Insert(CObArray& links, CLink* link, OrderField order);
// The link keeps the place it leaves as its number, so that Insert puts it back there whatever
// numbers the list carried.
void Remove(CObArray& links, CLink* link, OrderField order);
// from = -1 means the last link; to = -1 (or past the end) means append.
void Move(CObArray& links, int from, int to, OrderField order);
void Sort(CObArray& links, OrderField order);

} // namespace linkorder
