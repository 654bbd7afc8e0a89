// The points the waves running on this thread pass now: an input whose component handles a value
// that arrived there, a link carrying a pull. A wave that comes back round a loop to a point it
// still passes would go round again, and a component that sends or pulls on with a fresh trigger
// id escapes the links' count of repeats: it does not pass that point a second time. A mark may
// carry its wave's id; one that comes back with that same id passes, for the links to count. The
// marks live on the stack of the waves (no allocation, no lock: the audio thread may send), one
// per point. The events of a modal loop or of a pump start from no marks: each is a wave of its own.
#pragma once

class CWaveMark {
public:
    static constexpr long long kAnyId = -(1LL << 40); // no trigger id: stops every wave that comes back

    // Marks `point` as passed on this thread while the mark lives, unless it is marked already.
    explicit CWaveMark(const void* point, long long id = kAnyId);
    ~CWaveMark();
    CWaveMark(const CWaveMark&) = delete;
    CWaveMark& operator=(const CWaveMark&) = delete;

    // False when this thread passes the point already, under another id or under none: the wave
    // stops here.
    bool Passes() const { return m_passes; }

private:
    friend class CWaveMarksHidden;
    const void* m_point;
    long long m_id;
    const CWaveMark* m_outer = nullptr; // the next mark of this thread, when this one is listed
    bool m_listed = false;
    bool m_passes = true;
};

// This thread's marks out of sight while it lives; they are back afterwards.
class CWaveMarksHidden {
public:
    CWaveMarksHidden();
    ~CWaveMarksHidden();
    CWaveMarksHidden(const CWaveMarksHidden&) = delete;
    CWaveMarksHidden& operator=(const CWaveMarksHidden&) = delete;

private:
    const CWaveMark* m_saved;
};
