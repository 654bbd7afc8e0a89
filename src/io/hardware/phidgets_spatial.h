// The spatial board (3-axis accelerometer, gyroscope and compass): the raw readings, and a
// tilt-compensated bearing with pitch and roll, averaged over the last readings.
#pragma once
#include <deque>

#include "io/hardware/phidgets_base.h"

struct Vector3d {
    Vector3d() = default;
    Vector3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    double Length() const;
    // The vector divided by its length.
    Vector3d Normalized() const;

    double x = 0.0, y = 0.0, z = 0.0;
};

// 3 x 3, row by row.
struct Matrix3d {
    Matrix3d() { Zero(); }
    Matrix3d(double a, double b, double c, double d, double e, double f, double g, double h, double i)
        : m{a, b, c, d, e, f, g, h, i} {}
    void Zero();
    Matrix3d operator*(const Matrix3d& o) const;
    Vector3d operator*(const Vector3d& v) const;

    double m[9];
};

class CInstPhidgetsSpatial : public CInstPhidgets {
public:
    // π as the orientation step takes it.
    static constexpr double kPi = 3.14159;
    static constexpr int kHistoryLimit = 20;

    using CInstPhidgets::CInstPhidgets;
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsSpatial"; }
    CString GetTypeName() override { return "Ph Spatial"; }
    CString GetHelpText() override { return "Communicates with the Phidgets Spacial 3/3/3 board"; }
    bool IsSupportedDeviceId(int id) override { return id == 51 || id == 127; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread: the first record of a delivery.
    void OnDeviceValue(const SyncSpatialData& record);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int R2L_GetInt(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;

    // Pitch, roll and bearing from the stored acceleration and field; false when the reading
    // gives none (zero or unusable acceleration, a bearing that is not a number, no memory):
    // the history and the outputs are then left as they were.
    bool UpdateOrientation();
    // The data rate (ms) the board is asked for when the schematic asks for ms.
    static int DataRate(int ms);

    struct Entry {
        double bearing, pitch, roll; // radians
    };

    int m_axisCounts[3] = {}; // accelerometer, gyroscope, compass
    SyncSpatialData m_data{};
    float m_pitch = 0.0f, m_roll = 0.0f, m_bearing = 0.0f; // degrees
    double m_lastBearing = 0.0;                            // radians
    std::deque<Entry> m_history;                           // oldest first
    int m_historyLimit = kHistoryLimit;
};
