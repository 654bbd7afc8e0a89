// The value of a PointArray connector: count points (x[i], y[i]), the vectors owned by the
// component that answers the pull.
#pragma once
#include <vector>

class CPointArray {
public:
    int m_count = 0;
    std::vector<float>* m_pX = nullptr;
    std::vector<float>* m_pY = nullptr;
};
