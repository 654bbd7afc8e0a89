/*
 * Takes the spatial board's records and derives a bearing that allows for tilt. The library
 * callback copies one record into an event; OnSyncEvent merges it into m_data, lets
 * UpdateOrientation compute new averages, then fires the outputs. Raw outputs and the orientation
 * both read m_data, so the merge must come first. The averages rest on m_history, whose bearings
 * and m_lastBearing have to stay on the same turn of the circle.
 */
#include "io/hardware/phidgets_spatial.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "model/inst_input.h"
#include "platform/phidget/phidget21.h"

using namespace phidget;

namespace {

// SpatialHandler copies the record bytewise, so the two structs must agree in size, and also in
// field order, which this check does not cover.
static_assert(sizeof(PhidgetSpatialRecord) == sizeof(SyncSpatialData));

int SpatialHandler(PhidgetHandle, void* user, PhidgetSpatialRecord** records, int count) {
    if (!records || count < 1 || !records[0])
        return 0;
    SyncSpatialData record;
    // Copied here so that the event does not depend on the library's buffer after the callback
    // returns.
    memcpy(&record, records[0], sizeof record);
    return CInstPhidgets::WithSelf<CInstPhidgetsSpatial>(
        user, [&](CInstPhidgetsSpatial* c) { c->OnDeviceValue(record); });
}

bool AllFinite(const double* v, int n) {
    return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

} // namespace

// ---- Vector3d, Matrix3d -------------------------------------------------------------------

double Vector3d::Length() const {
    return std::sqrt(x * x + y * y + z * z);
}

Vector3d Vector3d::Normalized() const {
    const double l = Length();
    // A zero vector would give NaN, so UpdateOrientation tests the length before calling this.
    return {x / l, y / l, z / l};
}

void Matrix3d::Zero() {
    std::fill(std::begin(m), std::end(m), 0.0);
}

Matrix3d Matrix3d::operator*(const Matrix3d& o) const {
    // Starts as all zeros through the default constructor, which the += below relies on.
    Matrix3d r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            for (int k = 0; k < 3; ++k)
                r.m[row * 3 + col] += m[row * 3 + k] * o.m[k * 3 + col];
    return r;
}

Vector3d Matrix3d::operator*(const Vector3d& v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// ---- Spatial ------------------------------------------------------------------------------

void CInstPhidgetsSpatial::CreateDevice() {
    CPhidgetSpatial_create(&m_hPhidget);
}

void CInstPhidgetsSpatial::SetHandlers() {
    CPhidgetSpatial_set_OnSpatialData_Handler(m_hPhidget, SpatialHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

void CInstPhidgetsSpatial::OnDeviceValue(const SyncSpatialData& record) {
    PostEvent(new SyncEventSpatial(record, 4));
}

void CInstPhidgetsSpatial::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    const SyncSpatialData* record = event->GetSpatial();
    if (i == 4 && record) {
        // Values 0 to 2 are acceleration, 3 to 5 gyroscope and 6 to 8 magnetic field. A field
        // component of 1000 or more counts as not measured; then just the first six values are
        // taken over.
        const double* field = record->values + 6;
        // A field the board could not measure keeps the last one, and its time stamp.
        if (AllFinite(field, 3) && field[0] < 1000 && field[1] < 1000 && field[2] < 1000)
            m_data = *record;
        else
            std::copy(record->values, record->values + 6, m_data.values);
        // A reading that holds no numbers never reaches the history.
        if (AllFinite(record->values, 9))
            UpdateOrientation();
        // These fire even when no new orientation came out; 13 to 15 then repeat the last
        // averages.
        for (int out = 4; out <= 15; ++out)
            SendOutput(out);
    } else if (i == 0) {
        CInstPhidgets::OnSyncEvent(event);
        using Getter = int (*)(PhidgetHandle, int*);
        const Getter getters[3] = {CPhidgetSpatial_getAccelerationAxisCount, CPhidgetSpatial_getGyroAxisCount,
                                   CPhidgetSpatial_getCompassAxisCount};
        for (int k = 0; k < 3; ++k) {
            int count = 0;
            // A failed query or a count outside 0 to 3 leaves the earlier count in place.
            if (getters[k](m_hPhidget, &count) == 0 && count >= 0 && count <= 3)
                m_axisCounts[k] = count;
        }
        for (int out = 1; out <= 3; ++out)
            SendOutput(out);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

bool CInstPhidgetsSpatial::UpdateOrientation() {
    const double ax = m_data.values[0], ay = m_data.values[1], az = m_data.values[2];
    const double mx = m_data.values[6], my = m_data.values[7], mz = m_data.values[8];

    // 1. Tilt, from the acceleration with y and z swapped.
    const Vector3d a(ax, az, ay);
    const double length = a.Length();
    // Written as a negation so that a NaN length is refused as well as zero.
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    const Vector3d n = a.Normalized();
    // Rounding can push a component just past 1, where asin gives NaN, hence the clamp. With n =
    // (0.5, 0.866, 0) pitch is 0.524 (30 degrees) and roll 0; with n.y = -0.866, the board upside
    // down, pitch becomes -0.524.
    double pitch = std::asin(std::clamp(n.x, -1.0, 1.0));
    double roll = std::asin(std::clamp(n.z, -1.0, 1.0));
    if (n.y < 0) {
        pitch = -pitch;
        roll = -roll;
    }

    // 2. The field turned back by pitch and roll.
    const double cp = std::cos(pitch), sp = std::sin(pitch), cr = std::cos(roll), sr = std::sin(roll);
    const Matrix3d byPitch(cp, sp, 0, -sp, cp, 0, 0, 0, 1);
    const Matrix3d byRoll(1, 0, 0, 0, cr, sr, 0, -sr, cr);
    // The product applies roll first, then pitch. The field gets the same y and z swap as the
    // acceleration, here with both signs turned.
    const Vector3d level = (byPitch * byRoll) * Vector3d(mx, -mz, -my);
    const double u = -level.x;
    const double s = -level.z;

    // 3. Raw bearing.
    double h = 0.0;
    // atan covers half a circle, so the signs of u and s pick the rest. On a level board u is -mx
    // and s is my: mx = 1, my = 1 gives -atan(-1), or 45 degrees; mx = 1, my = -1 gives pi -
    // atan(1), or 135. With u = 0 and s not negative, h stays 0.
    if (s < 0)
        h = kPi - std::atan(u / s);
    else if (s > 0 && u < 0)
        h = -std::atan(u / s);
    else if (s > 0 && u > 0)
        h = 2 * kPi - std::atan(u / s);
    else if (s == 0 && u < 0)
        h = kPi / 2;
    else if (s == 0 && u > 0)
        h = 1.5 * kPi;
    // Upside down the bearing runs the other way round: 90 degrees becomes 270.
    if (n.y < 0)
        h = std::fabs(h - 2 * kPi);
    if (!std::isfinite(h))
        return false;

    try {
        // 4. A bearing that went round moves the history with it.
        if (std::fabs(h - m_lastBearing) > 2.0) {
            // Keeps the mean from averaging across north. With a last mean of 6.2 and a new
            // bearing of 0.1, the stored 6.2 becomes about -0.08, so the mean stays near 0 instead
            // of falling near pi.
            const double shift = m_lastBearing < h ? 2 * kPi : -2 * kPi;
            for (Entry& e : m_history)
                e.bearing += shift;
        }
        // 5.
        m_history.push_back({h, pitch, roll});
        // The limit is taken as at least 1, so the entry just added survives and the division
        // below never meets a zero count.
        while (int(m_history.size()) > std::max(m_historyLimit, 1))
            m_history.pop_front();
    } catch (const std::bad_alloc&) {
        return false;
    }

    // 6. Means, in degrees.
    double bearing = 0.0, pitchSum = 0.0, rollSum = 0.0;
    for (const Entry& e : m_history) {
        bearing += e.bearing;
        pitchSum += e.pitch;
        rollSum += e.roll;
    }
    const double count = double(m_history.size());
    const double toDegrees = 180.0 / kPi;
    m_bearing = float(bearing / count * toDegrees);
    m_pitch = float(pitchSum / count * toDegrees);
    m_roll = float(rollSum / count * toDegrees);
    // The mean, not the raw bearing, is kept in radians, so the next jump test compares with the
    // turn the history is on.
    m_lastBearing = bearing / count;
    return true;
}

int CInstPhidgetsSpatial::DataRate(int ms) {
    // Rounds to the nearest multiple of 8: 19 gives 16, 20 gives 24. Results below 8, such as 0
    // for 3 ms, are raised to 8.
    const long long steps = (long long)(ms / 8.0 + 0.5); // half up, toward zero
    // The largest multiple of 8 an int holds. INT_MAX itself rounds up to 2147483648, hence long
    // long and the clamp.
    constexpr long long kLargest = INT_MAX / 8 * 8;
    return int(std::clamp<long long>(steps * 8, 8, kLargest));
}

void CInstPhidgetsSpatial::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    if (in == 2) {
        if (CInstInput* input = GetInput(2))
            CPhidgetSpatial_setDataRate(m_hPhidget, DataRate(input->R2L_GetInt(id)));
    } else if (in == 3) {
        // Any trigger on input 3 zeroes the gyroscope; its value is not read.
        CPhidgetSpatial_zeroGyro(m_hPhidget);
    } else {
        CInstPhidgets::L2R_TriggerId(id, in);
    }
}

int CInstPhidgetsSpatial::R2L_GetInt(int /*id*/, int out) {
    return out >= 1 && out <= 3 ? m_axisCounts[out - 1] : 0;
}

float CInstPhidgetsSpatial::R2L_GetFloat(int /*id*/, int out) {
    // Outputs 4 to 12 are the nine raw values in record order, so output 10 is the first field
    // component.
    if (out >= 4 && out <= 12)
        return float(m_data.values[out - 4]);
    switch (out) {
    case 13:
        return m_pitch;
    case 14:
        return m_roll;
    case 15:
        return m_bearing;
    default:
        return 0.0f;
    }
}
