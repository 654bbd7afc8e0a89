#include "components/stream/stream_code_register.h"

#include "components/stream/matrix.h"

void RegisterStreamCodeComponents() {
    RegisterMatrixComponent();
}
