/*
 * Turns a connected Wii Remote into schematic outputs, and lets two reader components pick up its
 * infrared dots and Nunchuk by number. On a tick, the polling component takes the view lock,
 * advances a pending connection or refreshes the remote's state, stores the values and then
 * triggers its outputs; receivers pull the stored values back through the R2L getters. Connected
 * remotes sit in a shared list, and a 1-based reference into it travels along output 17 to the
 * readers. They look the remote up again on a trigger before reading its state, because its owner
 * may have gone in the meantime.
 */
#include "io/hardware/wiimote_components.h"

#include <algorithm>

#include "catalogue/component_factory.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

std::vector<CWiimoteKit*> g_connectedWiimotes;

namespace {

// The button bits in output order (outputs 1..11).
constexpr uint16_t kButtonBits[11] = {
    WIIMOTE_BUTTON_A,    WIIMOTE_BUTTON_B,     WIIMOTE_BUTTON_UP,    WIIMOTE_BUTTON_DOWN,
    WIIMOTE_BUTTON_LEFT, WIIMOTE_BUTTON_RIGHT, WIIMOTE_BUTTON_MINUS, WIIMOTE_BUTTON_PLUS,
    WIIMOTE_BUTTON_HOME, WIIMOTE_BUTTON_ONE,   WIIMOTE_BUTTON_TWO,
};

constexpr unsigned kStateChangeMask = 0x07FFFE01;
constexpr int kReferenceOut = 17;

// Outputs the component doesn't have are skipped; a negative index isn't caught, so callers pass 0
// or more.
void SendOut(CInst* c, int out, int id) {
    if (out < c->GetOutputCount())
        c->GetOutput(out)->L2R_TriggerId(id);
}

// Takes a new id for each output, unlike the pushes below that share one id among values of the
// same report.
void SendAllFresh(CInst* c) {
    for (int out = 0; out < c->GetOutputCount(); ++out)
        c->GetOutput(out)->L2R_TriggerId(c->NextTriggerId());
}

// A missing input reads as 0, which FindConnectedWiimote turns into null because references start
// at 1.
int PullInt(CInst* c, int in, int id) {
    return in < c->GetInputCount() ? c->GetInput(in)->R2L_GetInt(id) : 0;
}

bool PullBoolean(CInst* c, int in, int id) {
    return in < c->GetInputCount() && c->GetInput(in)->R2L_GetBoolean(id);
}

bool HasLinks(CInst* c, int in) {
    return in < c->GetInputCount() && c->GetInput(in)->GetLinkCount() > 0;
}

// Empties the slot instead of erasing it, then trims empty slots at the end. From A, B, C, taking
// off B leaves A, null, C, so C is still reference 3; taking off C as well leaves just A, and the
// next remote appended becomes reference 2.
void Unlist(CWiimoteKit* remote) {
    std::replace(g_connectedWiimotes.begin(), g_connectedWiimotes.end(), remote,
                 static_cast<CWiimoteKit*>(nullptr));
    while (!g_connectedWiimotes.empty() && !g_connectedWiimotes.back())
        g_connectedWiimotes.pop_back();
}

template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

// Reference 1 is entry 0. The range test comes first, so 0 and negative numbers never reach the
// cast to size_t.
CWiimoteKit* FindConnectedWiimote(int reference) {
    if (reference < 1 || reference > int(g_connectedWiimotes.size()))
        return nullptr;
    return g_connectedWiimotes[size_t(reference - 1)];
}

// ==== Wiimote ===================================================================================

CInstWiimote::CInstWiimote(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTicker100(synth, parent, symbol, x, y, "Wiimote",
                     "Allows you to use input from a Wiimote that is connected to your PC via Bluetooth",
                     g_ticker100) {
    // The handler is static and gets the remote as its argument, so it works on the kit and not on
    // this component's fields.
    m_remote.ChangedCallback(&CInstWiimote::OnStateChange, kStateChangeMask);
    RegisterWithSynth();
}

// Unlisted first, so a lookup can't return this remote once it is being taken down along with the
// component that owns it.
CInstWiimote::~CInstWiimote() {
    Unlist(&m_remote);
    m_remote.Disconnect();
}

void CInstWiimote::AfterLoad() {
    SendAllFresh(this);
}

void CInstWiimote::Send(int out, int id) {
    SendOut(this, out, id);
}

// Input 0 connects, 1 to 4 are the LEDs and 5 is the rumble.
void CInstWiimote::L2R_TriggerId(int id, int in) {
    if (in == 0) {
        Connect();
    } else if (in >= 1 && in <= 4) {
        // SetLEDs takes all four lights in one mask, so a trigger on one LED input reads the other
        // three too. With inputs 1 and 3 true the mask is 1 + 4 = 5.
        int mask = 0;
        for (int led = 1; led <= 4; ++led)
            if (PullBoolean(this, led, id))
                mask |= 1 << (led - 1);
        m_remote.SetLEDs(mask);
    } else if (in == 5) {
        m_remote.SetRumble(PullBoolean(this, 5, id));
    }
}

bool CInstWiimote::R2L_GetBoolean(int /*id*/, int out) {
    if (out == 0)
        return m_connected;
    return out >= 1 && out <= 11 && m_buttons[out - 1];
}

float CInstWiimote::R2L_GetFloat(int /*id*/, int out) {
    switch (out) {
    case 12:
        return m_pitch;
    case 13:
        return m_roll;
    case 14:
        return m_accX;
    case 15:
        return m_accY;
    case 16:
        return m_accZ;
    default:
        return 0.0f;
    }
}

int CInstWiimote::R2L_GetInt(int /*id*/, int out) {
    return out == kReferenceOut ? m_reference : 0;
}

void CInstWiimote::SendTick() {
    // The master ticks without a lock; the pushes of a poll read and write the schematic.
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    synth->LockView();
    Poll();
    synth->UnlockView();
}

// The flag, the reference and the list are changed before the matching triggers go out, so a
// receiver that pulls during a trigger gets reference 0 and finds no remote. Unlike a lost
// connection, this gives up the slot.
void CInstWiimote::Unregister() {
    m_remote.Disconnect();
    m_reference = 0;
    Unlist(&m_remote);
    Send(kReferenceOut, NextTriggerId());
    if (m_connected) {
        m_connected = false;
        Send(0, NextTriggerId());
    }
}

// Nothing here starts a connection; that takes a trigger on input 0.
void CInstWiimote::Register() {
    CInstTicker100::Register();
}

void CInstWiimote::Connect() {
    // Connecting can take seconds: it runs on the kit's thread and completes on a later tick.
    if (m_remote.IsConnected())
        return;
    m_remote.BeginConnect();
}

// Runs from Poll, and so under the view lock when the tick drives it. All four LEDs are lit first;
// if LED input 1 is linked, the LED inputs then replace that pattern.
void CInstWiimote::CompleteConnect() {
    m_remote.SetLEDs(0x0F);
    m_connected = true;
    m_remote.DisableMotionPlus();
    // After a loss the remote is still listed: it keeps its slot and reference.
    if (FindConnectedWiimote(m_reference) != &m_remote) {
        // Clearing an old entry before appending keeps the remote from being listed twice. With
        // two entries in the list, the new one gets reference 3.
        Unlist(&m_remote);
        g_connectedWiimotes.push_back(&m_remote);
        m_reference = int(g_connectedWiimotes.size());
    }
    // The LED, rumble and connected triggers share this id. The reference isn't pushed here but
    // goes out with the next refreshed state.
    const int id = NextTriggerId();
    if (HasLinks(this, 1))
        L2R_TriggerId(id, 1);
    if (HasLinks(this, 5))
        L2R_TriggerId(id, 5);
    Send(0, id);
}

// Handles one of three situations per call: connecting, lost, or running. The call that completes
// a connection returns as well, so input is first read on a later tick.
void CInstWiimote::Poll() {
    if (m_remote.IsConnecting()) {
        if (m_remote.PollConnect() == 1)
            CompleteConnect();
        return;
    }
    if (m_remote.ConnectionLost()) {
        // The flag makes output 0 fire once per loss, not on every tick. The slot and m_reference
        // are left alone for a reconnect.
        if (m_connected) {
            m_connected = false;
            Send(0, NextTriggerId());
        }
        return;
    }
    if (!m_remote.RefreshState() || !m_remote.IsConnected())
        return;
    SendButtonChanges();
    SendMotion();
    // Sent even when the number is unchanged, since this trigger is what makes linked readers copy
    // the new state. It comes last, after the buttons and motion.
    Send(kReferenceOut, NextTriggerId());
}

void CInstWiimote::ToggleButton(int index) {
    m_buttons[index] = !m_buttons[index];
}

// Only buttons that differ from the stored state trigger, all with one id. If A goes down,
// m_buttons[0] flips to true and output 1 fires; while A is held nothing more is sent. The flip
// comes before the send, so a pull sees the new value.
void CInstWiimote::SendButtonChanges() {
    const int id = NextTriggerId();
    const uint16_t word = m_remote.State().buttons;
    for (int i = 0; i < 11; ++i) {
        if (((word & kButtonBits[i]) != 0) != m_buttons[i]) {
            ToggleButton(i);
            Send(1 + i, id);
        }
    }
}

// All five values are stored before the first trigger, so a receiver that pulls several of them
// gets them from the same report.
void CInstWiimote::SendMotion() {
    const WiimoteState& s = m_remote.State();
    m_pitch = s.pitch;
    m_roll = s.roll;
    m_accX = s.accX;
    m_accY = s.accY;
    m_accZ = s.accZ;
    const int id = NextTriggerId();
    for (int out = 12; out <= 16; ++out)
        Send(out, id);
}

// Chooses the report type, which decides whether extension data is delivered with the buttons,
// acceleration and infrared. A balance board keeps the type it has.
void CInstWiimote::OnStateChange(CWiimoteKit& remote, unsigned changed) {
    const WiimoteExtension ext = remote.State().extension;
    if ((changed & WIIMOTE_CONNECTED) && ext != WiimoteExtension::Balance)
        remote.SetReportType(ext != WiimoteExtension::None ? WIIMOTE_IN_BUTTONS_ACCEL_IR_EXT
                                                           : WIIMOTE_IN_BUTTONS_ACCEL_IR,
                             false);
    // One branch at most runs, in this order: with a Motion Plus bit set, the plain extension bits
    // are not looked at.
    if (changed & WIIMOTE_MOTIONPLUS_DETECTED) {
        // nothing
    } else if (changed & WIIMOTE_MOTIONPLUS_EXTENSION_CONNECTED) {
        if (remote.MotionPlusEnabled())
            remote.DisableMotionPlus();
    } else if (changed & WIIMOTE_MOTIONPLUS_EXTENSION_DISCONNECTED) {
        // nothing
    } else if (changed & WIIMOTE_EXTENSION_CONNECTED_ANY) {
        if (!remote.IsBalanceBoard())
            remote.SetReportType(WIIMOTE_IN_BUTTONS_ACCEL_IR_EXT, false);
    } else if (changed & WIIMOTE_EXTENSION_DISCONNECTED) {
        remote.SetReportType(WIIMOTE_IN_BUTTONS_ACCEL_IR, false);
    }
}

// ==== Wiimote IR ================================================================================

CInstWiimoteIR::CInstWiimoteIR(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

void CInstWiimoteIR::AfterLoad() {
    SendAllFresh(this);
}

// Refreshes just the remote and output 0; the dots keep their values until input 0 is triggered.
void CInstWiimoteIR::InputLinksChanged(int /*in*/) {
    m_pRemote = FindConnectedWiimote(PullInt(this, 0, NextTriggerId()));
    SendOut(this, 0, NextTriggerId());
}

void CInstWiimoteIR::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    m_pRemote = FindConnectedWiimote(PullInt(this, 0, id));
    for (int k = 0; k < 4; ++k) {
        Dot& dot = m_dots[k];
        // The old visibility is saved before it is overwritten, and the reset without a remote
        // carries it over, so a dot that vanishes with its remote still counts as changed.
        dot.wasVisible = dot.visible;
        if (m_pRemote) {
            const WiimoteDot& from = m_pRemote->State().dots[k];
            dot.visible = from.visible;
            dot.x = from.x;
            dot.y = from.y;
            dot.size = from.size;
        } else {
            dot = Dot{false, dot.wasVisible, 0.0f, 0.0f, 0};
        }
    }
    SendOut(this, 0, id);
    for (int k = 0; k < 4; ++k) {
        const Dot& dot = m_dots[k];
        // A visible dot is sent each time, and one that has just vanished once more, so receivers
        // learn it is gone. Dot 1 owns outputs 4 to 6: visible, x, y.
        if (dot.visible || dot.visible != dot.wasVisible)
            for (int out = 3 * k + 1; out <= 3 * k + 3; ++out)
                SendOut(this, out, id);
    }
}

bool CInstWiimoteIR::R2L_GetBoolean(int /*id*/, int out) {
    if (out == 0)
        return m_pRemote != nullptr;
    if (out >= 1 && out <= 12 && (out - 1) % 3 == 0)
        return m_dots[(out - 1) / 3].visible;
    return false;
}

float CInstWiimoteIR::R2L_GetFloat(int /*id*/, int out) {
    if (out < 1 || out > 12)
        return 0.0f;
    // Output 5 gives (5 - 1) / 3 = 1 and (5 - 1) % 3 = 1, the x of dot 1.
    const Dot& dot = m_dots[(out - 1) / 3];
    switch ((out - 1) % 3) {
    case 1:
        return dot.x;
    case 2:
        return dot.y;
    default:
        return 0.0f;
    }
}

// ==== Wii Nunchuk ===============================================================================

CInstWiiNunchuck::CInstWiiNunchuck(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

void CInstWiiNunchuck::AfterLoad() {
    SendAllFresh(this);
}

void CInstWiiNunchuck::InputLinksChanged(int /*in*/) {
    m_pRemote = FindConnectedWiimote(PullInt(this, 0, NextTriggerId()));
    SendOut(this, 0, NextTriggerId());
}

// With a remote, the two buttons trigger on change and the seven values every time. Without one,
// everything is zeroed first and all nine outputs fire.
void CInstWiiNunchuck::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    m_pRemote = FindConnectedWiimote(PullInt(this, 0, id));
    SendOut(this, 0, id);
    if (m_pRemote) {
        const WiimoteNunchukState& n = m_pRemote->State().nunchuk;
        if (n.c != m_c) {
            m_c = !m_c;
            SendOut(this, 1, id);
        }
        if (n.z != m_z) {
            m_z = !m_z;
            SendOut(this, 2, id);
        }
        // The order here fixes the output numbers: entry i is read at output i + 3, so pitch,
        // entry 2, is output 5.
        const float values[7] = {n.joyX, n.joyY, n.pitch, n.roll, n.accX, n.accY, n.accZ};
        std::copy(values, values + 7, m_values);
        for (int out = 3; out <= 9; ++out)
            SendOut(this, out, id);
    } else {
        m_c = m_z = false;
        std::fill(m_values, m_values + 7, 0.0f);
        for (int out = 1; out <= 9; ++out)
            SendOut(this, out, id);
    }
}

bool CInstWiiNunchuck::R2L_GetBoolean(int /*id*/, int out) {
    if (out == 0)
        return m_pRemote != nullptr;
    if (out == 1)
        return m_c;
    if (out == 2)
        return m_z;
    return false;
}

float CInstWiiNunchuck::R2L_GetFloat(int /*id*/, int out) {
    return out >= 3 && out <= 9 ? m_values[out - 3] : 0.0f;
}

// The strings equal what GetRuntimeClassName returns for each class; keep the two in step.
void RegisterWiimoteComponents() {
    Register<CInstWiimote>("CInstWiimote");
    Register<CInstWiimoteIR>("CInstWiimoteIR");
    Register<CInstWiiNunchuck>("CInstWiiNunchuck");
}
