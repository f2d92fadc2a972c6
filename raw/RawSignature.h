#pragma once
// Whether a file begins as one of the RAW formats the two roads read begins.
// Only a file that both roads refuse is judged by it, so a format read by its
// size alone loses nothing: a file without any such beginning that neither
// road reads is no RAW picture at all, not a damaged one.

#include <string>

bool hasRawSignature(const std::string &path);
