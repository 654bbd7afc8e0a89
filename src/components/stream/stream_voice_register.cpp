/*
 * Registers the envelope, glide and filter-layer components in one call, by running each module's
 * own registration function in turn.
 */
#include "components/stream/stream_voice_register.h"

#include "components/stream/adsr.h"
#include "components/stream/envelope_control.h"
#include "components/stream/filter_layer.h"
#include "components/stream/glide.h"

void RegisterStreamVoiceComponents() {
    RegisterAdsrComponents();
    RegisterEnvelopeControlComponent();
    RegisterGlideComponents();
    RegisterFilterLayerComponent();
}
