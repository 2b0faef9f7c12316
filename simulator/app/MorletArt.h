// The simulator's pictures, drawn in code: the application icon, the playback buttons' icons
// and the About dialog's banner.
#ifndef MORLET_MORLETART_H
#define MORLET_MORLETART_H

#include <QIcon>
#include <QPixmap>

enum class PlaybackIcon { Stop, Pause, Run, StepForward };

QIcon MorletAppIcon();
// An icon of `size` pixels square (the buttons use 11).
QIcon MorletPlaybackIcon(PlaybackIcon which, int size = 11);
QPixmap MorletBanner(QSize size);

#endif
