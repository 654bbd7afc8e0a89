// Arbitrary bytes through the editor's two readers of outside input, shared by the libFuzzer
// targets and the replay of the tests: the system clipboard's component payload and the action
// journal.
#pragma once
#include <cstddef>
#include <cstdint>

class CSynth;

// The catalogue and its symbols, as the program has them; once per process.
void PrepareEditorFeed();

// Byte 0, bit 0: a single module payload; the rest is the payload. What decodes is pasted into
// the engine's root module, then taken out and freed again.
void FeedClipboardPayload(const uint8_t* data, size_t size, CSynth* synth);

// The bytes as a journal read record by record with a model on the engine; the actions read are
// freed without being performed.
void FeedJournal(const uint8_t* data, size_t size, CSynth* synth);
