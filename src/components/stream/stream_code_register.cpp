/*
 * Gathers four registration calls behind one function, so a caller can add these stream components
 * in a single step.
 */
#include "components/stream/stream_code_register.h"

#include "components/stream/down_sample.h"
#include "components/stream/first_channel.h"
#include "components/stream/frame_base.h"
#include "components/stream/matrix.h"

void RegisterStreamCodeComponents() {
    RegisterMatrixComponent();
    RegisterDownSampleComponent();
    RegisterFirstChannelComponent();
    RegisterFrameComponents();
}
