// A component's own record written and read into another component of its type: what saving and
// loading the component carry.
#pragma once
#include "model/inst.h"
#include "platform/base/archive.h"

namespace testenv {

// Throws what the reader throws.
inline void CopyOwnRecord(CInst& from, CInst& into, WORD version) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        from.SaveData(ar);
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    into.LoadData(ar, version);
}

} // namespace testenv
