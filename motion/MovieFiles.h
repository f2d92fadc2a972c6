#pragma once
// Which files the video editor takes, by their suffix.

#include <QString>

// True when the path's suffix, in lower case, names a movie container.
bool isMovieFile(const QString &path);

// What the stills window answers a movie file with in this version.
QString videoRefusalText();

// The open dialog's filter: "Movies (*.mov *.mp4 ...);;All files (*)".
QString movieFileFilter();
