#include "registry/component_registry.h"

#include "codelang/codelang_components.h"
#include "components/gui/bitmap_store.h"
#include "components/gui/displays/display_components.h"
#include "components/gui/gui_components.h"
#include "components/gui/index_selector.h"
#include "components/routing/routing_components.h"
#include "components/samples/samples_components.h"
#include "components/stream/stream_code_register.h"
#include "components/stream/stream_components.h"
#include "components/stream/stream_voice_register.h"
#include "components/system/system_components.h"
#include "components/value/value_components.h"
#include "io/audio_midi/audio_midi_components.h"
#include "io/audio_midi/host/host_components.h"
#include "io/audio_midi/midi_in_out.h"
#include "io/audio_midi/plugin_components.h"
#include "io/hardware/image_components.h"
#include "io/hardware/net_components.h"
#include "io/hardware/phidgets_components.h"
#include "io/hardware/serial_components.h"
#include "io/hardware/socket_components.h"
#include "io/hardware/wiimote_components.h"
#include "registry/poly_register.h"

// Each folder's Register...Components() is listed here; no static initialisers, since a static
// library drops objects nothing refers to.
void RegisterAllComponentClasses()
{
    RegisterRoutingComponents();
    RegisterSamplesComponents();
    RegisterGuiComponents();
    RegisterDisplayComponents(); // displays and Mono to Graph
    RegisterStreamComponents();
    RegisterValueComponents();
    RegisterSystemComponents();
    RegisterAudioMidiComponents();
    RegisterMidiComponents();
    RegisterPolyComponents();
    RegisterCodeLangComponents();
    InstallBitmapStoreCalls();
    // The Index Selector and Settings.
    RegisterSelectorComponents();
    // Matrix, Down-sample, First Channel Poly to Mono, frame components.
    RegisterStreamCodeComponents();
    // Hardware: Phidgets boards, serial ports, both network families, images, Wii Remotes.
    RegisterPhidgetsComponents();
    RegisterSerialComponents();
    RegisterNetComponents();
    RegisterSocketComponents();
    RegisterImageComponents();
    RegisterWiimoteComponents();
    // Plug-in components: VST Plugin, its parameter components, DLL plug-in.
    RegisterPluginComponents();
    // Plug-in host side: host audio, XMIDI In, host voices and host information.
    RegisterHostComponents();
    // Envelopes, Envelope Control, Glide and the dezippers, Filter Layer: last, since the
    // dezippers' module records are made of the classes above.
    RegisterStreamVoiceComponents();
}
