// Helpers of the value components that keep state: sends, first-link array pulls, and the
// element counts of saved arrays.
#pragma once
#include <vector>

#include "model/inst.h"

class CArchive;

// Sends output out of c with the id, when c has that output.
void SendOutputOf(CInst* c, int out, int id);
// Array pulls through the first link of input in only; nothing when it has no link.
std::vector<float>* FirstLinkFloatArray(CInst* c, int in, int id);
std::vector<int>* FirstLinkIntArray(CInst* c, int in, int id);
std::vector<CString>* FirstLinkStringArray(CInst* c, int in, int id);
// True when input in has at least one link.
bool InputLinked(CInst* c, int in);
// Reads a stored element count; a negative one, one above kMaxValueElements or one the rest
// of the archive cannot hold (minBytes per element) throws CArchiveException.
int ReadElementCount(CArchive& ar, unsigned minBytes);
