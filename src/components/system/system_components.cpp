/*
 * Builds the components that bring facts about the machine into a schematic or pass commands out
 * to the player window and the desktop. In the reading components a trigger refreshes a stored
 * member and is then sent on through Fire, and whatever lies downstream pulls the stored value
 * back through the R2L getters. The folder components store nothing and work out their text on
 * each pull. The clock, the adapter source and the URL opener are shared by the whole process, so
 * replacing one affects all instances. RegisterSystemComponents hands the classes to the factory.
 */
#include "components/system/system_components.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include "catalogue/component_factory.h"
#include "components/system/database_components.h"
#include "components/system/event_components.h"
#include "components/system/file_components.h"
#include "components/system/message_components.h"
#include "components/system/thread_components.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/gfx/font_families.h"
#include "platform/ui/application.h"

namespace {

// The window codes reach the player's view only in the stand-alone player. The view changes its
// windows on the GUI thread, so a wave from another thread hands the code there; the owner only
// takes it while the view is still its own window.
void NotifyPlayerView(CInst* inst, int code) {
    if (!EngineIsStandaloneExe())
        return;
    CSynth* synth = inst->GetSynth();
    if (!synth || !synth->m_pView)
        return;
    IRuntimeView* view = synth->m_pView;
    // Both values are captured by copy because the lambda may run after this call has returned; it
    // does not refer to the component.
    PostToGuiThread([view, code] { NotifyViewOwner(view, code); });
}

// A missing output is skipped, so callers can run through fixed output numbers without checking
// them.
void Fire(CInst* inst, int out, int id) {
    if (CInstOutput* output = inst->GetOutput(out))
        output->L2R_TriggerId(id);
}

// The static is built on first use, and the reference lets SetSource assign to the same object
// that L2R_TriggerId reads.
CInstMAC::Source& MacSource() {
    static CInstMAC::Source source;
    return source;
}

// Gives nullopt only when the query itself fails; a machine without adapters gives an empty list,
// which the caller treats differently.
std::optional<std::vector<std::vector<BYTE>>> ReadInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<std::vector<BYTE>> addresses;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs lists an interface once per address family and may leave ifa_addr null. Only
        // AF_PACKET entries hold a hardware address, so IP entries are passed over.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // sll_halen can be larger than the 8-byte sll_addr array: a reported length of 20 is cut
        // to 8, which keeps the copy inside the structure.
        const size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
        addresses.emplace_back(ll->sll_addr, ll->sll_addr + n);
    }
    // The bytes have been copied by now; nothing may point into the list after this call.
    freeifaddrs(list);
    return addresses;
}

CInstSystemTime::Clock g_clock = nullptr;

SystemTimeFields LocalTimeNow() {
    timespec ts{};
    // Seconds and milliseconds come from one reading, so they cannot disagree across a second
    // boundary.
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    SystemTimeFields f;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    f.wYear = WORD(t.tm_year + 1900);
    f.wMonth = WORD(t.tm_mon + 1);
    f.wDayOfWeek = WORD(t.tm_wday);
    f.wDay = WORD(t.tm_mday);
    f.wHour = WORD(t.tm_hour);
    f.wMinute = WORD(t.tm_min);
    f.wSecond = WORD(t.tm_sec);
    // Whole milliseconds, rounded down: 987654321 ns gives 987.
    f.wMilliseconds = WORD(ts.tv_nsec / 1000000);
    return f;
}

SystemTimeFields ReadClock() {
    return g_clock ? g_clock() : LocalTimeNow();
}

CInstWebURL::Opener& UrlOpener() {
    static CInstWebURL::Opener opener;
    return opener;
}

// True only when the program was found and its run gave 0. The address is a separate list element,
// not part of a joined command text.
bool OpenWithXdg(const CString& url) {
    const std::string program = process::FindProgram("xdg-open");
    return !program.empty() && process::Run({program, url.ToUtf8()}, false) == 0;
}

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

template <class T> void Register(const char* className) {
    RegisterComponentClass(className, &Create<T>);
}

} // namespace

// Each string equals what the class returns from GetRuntimeClassName; keep the two the same when
// adding or renaming a class.
void RegisterSystemComponents() {
    Register<CInstQuitExe>("CInstQuitExe");
    Register<CInstExeZoom>("CInstExeZoom");
    Register<CInstFullScreen>("CInstFullScreen");
    Register<CInstAfterDuplicate>("CInstAfterDuplicate");
    Register<CInstSystemFolders>("CInstSystemFolders");
    Register<CInstHDSerial>("CInstHDSerial");
    Register<CInstMAC>("CInstMAC");
    Register<CInstSystemTime>("CInstSystemTime");
    Register<CInstPluginFolder>("CInstPluginFolder");
    Register<CInstWebURL>("CInstWebURL");
    Register<CInstSystemFonts>("CInstSystemFonts");
    RegisterThreadComponents();
    RegisterFileComponents();
    RegisterDatabaseComponents();
    RegisterMessageComponents();
    RegisterEventComponents();
}

// ---- Window components --------------------------------------------------------------------

void CInstQuitExe::L2R_TriggerId(int, int) {
    NotifyPlayerView(this, 999);
}

// Only the upper end is limited: 3 gives 9, while 8 and 12 both give 14.
int CInstExeZoom::ZoomCode(int value) {
    return std::min(value, 8) + 6;
}

// Input 1 is the trigger; the zoom value is pulled from input 0 with the same id, and a missing
// input counts as 0.
void CInstExeZoom::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    CInstInput* zoom = GetInput(0);
    NotifyPlayerView(this, ZoomCode(zoom ? zoom->R2L_GetInt(id) : 0));
}

void CInstFullScreen::L2R_TriggerId(int, int) {
    NotifyPlayerView(this, 5);
}

// No trigger comes in here, so the wave starts with a fresh id.
void CInstAfterDuplicate::AfterLoad() {
    Fire(this, 0, NextTriggerId());
}

// ---- Folders ------------------------------------------------------------------------------

CString CInstSystemFolders::GetHelpText() {
    return "Gives you the host PC Documents and Application Data folders.\nYou can use these folders to "
           "store settings or user data.\nIn Vista and Windows 7 you can't write to the Program Files "
           "folder so you should use these folders instead";
}

CString CInstSystemFolders::R2L_GetString(int, int out, int) {
    return out == 0 ? GetEngineDocumentsFolder() : GetEngineUserDataFolder();
}

CString CInstPluginFolder::GetHelpText() {
    return "Gives you the folder where your plugin or standalone exe resides.\nWhen working inside the "
           "main application you can provide a fixed folder path for testing purposes otherwise the "
           "folder used is your VST plugins folder";
}

void CInstPluginFolder::L2R_TriggerId(int id, int in) {
    if (in == 0)
        Fire(this, 0, id);
}

// An exported program asks the application hook, or gives an empty text without one. Otherwise a
// linked input 0 decides, even if its text is empty, because the link count is tested and not the
// text; unlinked, the plugins folder option is used.
CString CInstPluginFolder::R2L_GetString(int id, int, int) {
    if (EngineIsExported()) {
        const CEngineAppHooks& hooks = GetEngineAppHooks();
        return hooks.programFolder ? hooks.programFolder() : CString();
    }
    CInstInput* test = GetInput(0);
    if (!test || test->GetLinkCount() == 0)
        return GetPluginsFolderOption();
    return test->R2L_GetString(id);
}

// ---- Disk serial and MAC addresses --------------------------------------------------------

CString CInstHDSerial::ReadSerial() {
    struct statvfs st {};
    if (statvfs("/", &st) != 0)
        return CString();
    const auto serial = static_cast<unsigned>(st.f_fsid & 0xFFFFFFFFu);
    // %X adds no leading zeros, so the length varies: 0x0A1B becomes "A1B".
    return serial ? CString::Formatted("%X", serial) : CString();
}

// The text is stored before the trigger leaves, so a pull made during the wave gets the new
// serial. Before the first trigger the getter returns an empty text.
void CInstHDSerial::L2R_TriggerId(int id, int) {
    m_text = ReadSerial();
    Fire(this, 0, id);
}

void CInstMAC::SetSource(Source source) {
    MacSource() = std::move(source);
}

CString CInstMAC::GetHelpText() {
    return "Gets the MAC addresses of all network devices on the host PC.\nThe addresses are returned as a "
           "comma separated list.\nWARNING: may not return any addresses on some systems";
}

// Rebuilds the whole list on each trigger. When the source cannot be queried, the message replaces
// the list and no trigger is sent on.
void CInstMAC::L2R_TriggerId(int id, int) {
    m_text.Empty();
    const auto addresses = MacSource() ? MacSource()() : ReadInterfaceAddresses();
    if (!addresses) {
        m_text = "Not Supported";
        return;
    }
    static const BYTE kDialUp[5] = {'D', 'E', 'S', 'T', 0};
    for (const std::vector<BYTE>& a : *addresses) {
        // The format below reads six bytes, so shorter addresses must be dropped first; of longer
        // ones only the first six are shown.
        if (a.size() < 6)
            continue;
        if (a.size() >= 5 && std::equal(kDialUp, kDialUp + 5, a.begin()))
            continue;
        // The Linux loopback interface reports an all-zero address, which identifies no adapter.
        if (std::all_of(a.begin(), a.begin() + 6, [](BYTE b) { return b == 0; }))
            continue;
        const CString text =
            CString::Formatted("%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        // Duplicates are left out. Each entry is 17 characters with no comma inside, so Find can
        // only match a whole entry, never a piece spanning two.
        if (m_text.IsEmpty())
            m_text = text;
        else if (m_text.Find(text) < 0)
            m_text += "," + text;
    }
    Fire(this, 0, id);
}

// ---- Time ---------------------------------------------------------------------------------

void CInstSystemTime::SetClock(Clock clock) {
    g_clock = clock;
}

// Reading the clock here gives the outputs a valid time before the first trigger.
CInstSystemTime::CInstSystemTime(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y), m_time(ReadClock()) {}

void CInstSystemTime::L2R_TriggerId(int id, int in) {
    if (in != 0 || id == m_lastTriggerId)
        return;
    // The id is recorded before anything is sent, so a wave that loops back to this input with the
    // same id stops at the test above.
    m_lastTriggerId = id;
    // One snapshot serves all eight outputs; fields pulled during the wave therefore belong to the
    // same moment.
    m_time = ReadClock();
    for (int out = 0; out < 8; ++out)
        Fire(this, out, id);
}

int CInstSystemTime::R2L_GetInt(int, int out) {
    switch (out) {
    case 0:
        return m_time.wDayOfWeek;
    case 1:
        return m_time.wDay;
    case 2:
        return m_time.wMonth;
    case 3:
        return m_time.wYear;
    case 4:
        return m_time.wHour;
    case 5:
        return m_time.wMinute;
    case 6:
        return m_time.wSecond;
    case 7:
        return m_time.wMilliseconds;
    default:
        return 0;
    }
}

// LoadData must read the fields in exactly this order. The last trigger id is not stored.
void CInstSystemTime::SaveData(CArchive& ar) {
    ar << m_time.wDayOfWeek << m_time.wDay << m_time.wMonth << m_time.wYear << m_time.wHour << m_time.wMinute
       << m_time.wSecond << m_time.wMilliseconds;
}

void CInstSystemTime::LoadData(CArchive& ar, WORD) {
    ar >> m_time.wDayOfWeek >> m_time.wDay >> m_time.wMonth >> m_time.wYear >> m_time.wHour >>
        m_time.wMinute >> m_time.wSecond >> m_time.wMilliseconds;
}

// ---- Web URL ------------------------------------------------------------------------------

void CInstWebURL::SetOpener(Opener opener) {
    UrlOpener() = std::move(opener);
}

bool CInstWebURL::IsAllowedUrl(const CString& text) {
    static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
    for (int i = 0; i < text.GetLength(); ++i) {
        // Without the unsigned cast, bytes above 0x7F would be negative where char is signed and
        // would be refused as control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c == 0x7F)
            return false;
    }
    for (const char* scheme : kSchemes) {
        const int n = int(std::char_traits<char>::length(scheme));
        if (text.GetLength() > n && text.Left(n).CompareNoCase(scheme) == 0)
            return true;
    }
    return false;
}

// The address is pulled from input 0 only when input 1 is triggered. The opener's result is not
// used, so a failed start goes unreported.
void CInstWebURL::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    CInstInput* url = GetInput(0);
    const CString text = url ? url->R2L_GetString(id) : CString();
    // Anything else (paths, programs, other schemes) is refused: nothing runs.
    if (!IsAllowedUrl(text))
        return;
    if (UrlOpener())
        UrlOpener()(text);
    else
        OpenWithXdg(text);
}

// ---- Fonts --------------------------------------------------------------------------------

CInstSystemFonts::CInstSystemFonts(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Refresh();
}

// Replaces the contents but keeps the same vector object, whose address R2L_GetStringArray hands
// out.
void CInstSystemFonts::Refresh() {
    m_fontNames.clear();
    for (const std::string& family : gfx::InstalledFontFamilies())
        m_fontNames.push_back(CString::FromUtf8(family));
}

void CInstSystemFonts::L2R_TriggerId(int id, int) {
    Refresh();
    for (int out = 0; out < 3; ++out)
        Fire(this, out, id);
}

CString CInstSystemFonts::R2L_GetString(int, int out, int) {
    if (out != 1)
        return CString();
    // An empty list is looked up again on each pull.
    if (m_fontNames.empty())
        Refresh();
    CString text;
    // Every name ends with a line break, the last one too.
    for (const CString& name : m_fontNames)
        text += name + "\r\n";
    return text;
}
