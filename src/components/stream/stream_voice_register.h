// Envelopes, glides and voice filters: the stream components that take part in the voice
// machinery or hide a module of their own.
#pragma once

void RegisterStreamVoiceComponents();
