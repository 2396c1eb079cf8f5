// CompiledSong::load: reads a song stream into the song model (instruments,
// routing, patterns, order list). song/ holds the records it builds and the
// stream's grammar, and knows nothing of the sequencer.

#include "sequencer/song_loader.h"

void CompiledSong::load(const float* stream, float sampleRate)
{
    release();
    TrustedStream in(stream);
    Loader loader(*this);
    WalkStream(in, loader);
    floatsRead_ = in.floatsRead();

    compileEvents(sampleRate);
}
