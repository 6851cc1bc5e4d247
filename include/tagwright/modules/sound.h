// Sound: definitions, start records and streamed blocks (DEFINESOUND 14,
// STARTSOUND 15, SOUNDSTREAMHEAD 18 / SOUNDSTREAMHEAD2 45,
// SOUNDSTREAMBLOCK 19).
//
// This build has no sound encoder: every operation here prints
// "Error: no sound support compiled in.\n" on standard error and ends the
// program with exit status 1, whatever its arguments. They are declared so
// that a program written against the whole interface links, and fails
// loudly, never silently writing a movie without its sound.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// How a started sound plays (the SOUNDINFO record of STARTSOUND).
typedef struct SoundInfo {
    uint8_t stop;        // non-zero: stop the sound instead of starting it
    uint8_t noMultiple;  // non-zero: do not start it again while it plays
    uint32_t inPoint;    // first sample played, 0: from the start
    uint32_t outPoint;   // last sample played, 0: to the end
    uint16_t loops;      // times played, 0 and 1: once
} SoundInfo;

// Fills a DEFINESOUND tag with character soundId and the samples of an
// audio file.
void swf_DefineSoundFromFile(Tag* t, uint16_t soundId, const char* filename) __attribute__((noreturn));
// Fills a STARTSOUND tag that starts (or, with info->stop, stops) soundId;
// info none: play once from the start.
void swf_StartSound(Tag* t, uint16_t soundId, const SoundInfo* info) __attribute__((noreturn));
// Fills a SOUNDSTREAMHEAD2 tag announcing a stream of 16-bit samples at
// sampleRate, samplesPerFrame of them in each frame's block.
void swf_SoundStreamHead(Tag* t, int sampleRate, int stereo, int samplesPerFrame) __attribute__((noreturn));
// Fills a SOUNDSTREAMBLOCK tag with one frame's samples (count of them,
// interleaved when the stream is stereo).
void swf_SoundStreamBlock(Tag* t, const int16_t* samples, int count) __attribute__((noreturn));

TAGWRIGHT_END_DECLS
