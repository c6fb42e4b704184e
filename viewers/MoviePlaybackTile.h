#pragma once

// A tile that plays (movie and sound tiles): the pane pauses it and lets its platform movie
// control go around a change of window. Found with dynamic_cast on the tile.
class MoviePlaybackTile
{
public:
    virtual ~MoviePlaybackTile() = default;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // 0 unless playing.
    virtual float GetPlayRate() const = 0;
    virtual void DisposeMovieControl() = 0;
    virtual short RecreateMovieControl() = 0;
};
