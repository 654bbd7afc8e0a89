// Operations on sets of component references: the links among them and across their edge,
// copies with their internal links, feedback tests for a proposed link, sync renumbering.
#pragma once
#include <vector>

#include "editor/refs/link_ref.h"
#include "model/inst_ref.h"

// Start and end component of a link; a null reference for a side without connector.
struct CLinkEndRefs {
    CInstRef start;
    CInstRef end;
};
CLinkEndRefs GetLinkEnds(CLinkRef link);

int IndexOfRef(const std::vector<CInstRef>& set, CInstRef ref);
// Whether start and end are in the set; true when both are.
bool LinkEndsInSet(CLinkRef link, const std::vector<CInstRef>& set, bool* startIn, bool* endIn);
// Input links of the members whose both ends are members, in member and input order.
std::vector<CLinkRef> CollectInternalLinks(const std::vector<CInstRef>& set);
// Links with one end outside: those coming in first, then those going out grouped by the
// receiving component and its input order.
std::vector<CLinkRef> CollectBoundaryLinks(const std::vector<CInstRef>& set);
// Copies in module with the links among the originals repeated among the copies.
std::vector<CInstRef> DuplicateComponents(const std::vector<CInstRef>& set, CInstRef module);
void CopyInternalLinks(const std::vector<CInstRef>& originals, const std::vector<CInstRef>& copies);

// A new link from source's pin to target's input would close a feedback path.
bool IsMonoFeedbackLink(CInstRef source, int sourcePin, CInstRef target, int targetIn);
bool IsPolyFeedbackLink(CInstRef source, int sourcePin, CInstRef target, int targetIn);

// Modules synchronised with each other below the roots share a fresh number afterwards; numbers
// shared with modules outside are cut.
void NormaliseSyncIds(const std::vector<CInstRef>& roots);
void NormaliseSyncIds(CInstRef root);
