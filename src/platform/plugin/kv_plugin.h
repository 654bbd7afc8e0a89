// The DLL plug-in contract in its 64-bit form. A library in "KvPlugins" exports
//     CKvPluginObject* main(CKvPluginContext* context)
// (C linkage). The object is a malloc block whose first word points to a table of ten
// operations, each taking the object first (System V). The host frees the block with free()
// when the component goes; it never calls an operation to release it.
#pragma once
#include <cstddef>

struct CKvPluginObject;

// What the host hands to "main": two host functions and the component that passes itself back
// as their first argument.
struct CKvPluginContext {
    // The data-area offset of output index of the component; 0 before offsets exist or for a
    // bad index.
    int (*GetOutputOffset)(void* owner, int index);
    // The data-area offset of the stream value arriving at input index; 0 unlinked, for a
    // non-stream input or a bad index.
    int (*GetInputOffset)(void* owner, int index);
    void* owner;
};
static_assert(offsetof(CKvPluginContext, GetInputOffset) == 8);
static_assert(offsetof(CKvPluginContext, owner) == 16);
static_assert(sizeof(CKvPluginContext) == 24);

struct CKvPluginOps {
    int (*GetInputCount)(CKvPluginObject* self);
    int (*GetOutputCount)(CKvPluginObject* self);
    // Zero-terminated 8-bit texts; the host copies them.
    const char* (*GetInputLabel)(CKvPluginObject* self, int input);
    const char* (*GetOutputLabel)(CKvPluginObject* self, int output);
    int (*GetInputType)(CKvPluginObject* self, int input);
    int (*GetOutputType)(CKvPluginObject* self, int output);
    void (*InputChanged)(CKvPluginObject* self, int triggerId, int input);
    // Audio thread: one frame of `length` (256) samples of one lane.
    void (*ProcessFrame)(CKvPluginObject* self, void* data, int length, int lane);
    // Reads and may advance the running data-area offset to reserve room of its own.
    void (*AllocateOffsets)(CKvPluginObject* self, int* offset);
    void (*InitData)(CKvPluginObject* self, void* data, int lane);
};
static_assert(sizeof(CKvPluginOps) == 10 * sizeof(void*));

struct CKvPluginObject {
    const CKvPluginOps* ops;
};

using KvPluginMain = CKvPluginObject* (*)(CKvPluginContext* context);
