/*
 * Makes clip players through one shared, replaceable factory; while that is empty, create falls
 * back to QtMoviePlayer.
 */
#include "MoviePlayer.h"

#include "QtMoviePlayer.h"

namespace {
MoviePlayer::Factory& factory()
{
    static MoviePlayer::Factory f;
    return f;
}
} // namespace

MoviePlayer* MoviePlayer::create(QWidget* videoParent)
{
    if (factory())
        return factory()(videoParent);
    return new QtMoviePlayer(videoParent);
}

void MoviePlayer::setFactory(Factory f)
{
    factory() = std::move(f);
}
